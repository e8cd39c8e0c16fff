// InfoSheet: the main window's explanatory sheet for a finding, an agent session, a page or the autopilot.
#pragma once

#include "App/Design/Tree.h"
#include "App/Info/InfoText.h"
#include "App/Navigation/Nav.h"
#include "Core/Monitor/Snapshot.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class Monitor;
class QVBoxLayout;

// What a sheet shows for an Info and the snapshot it follows. Pure.
namespace InfoSheets {

enum class Kind { evidence, alreadyGone, session, sessionEnded, page, autopilot };

Kind route(const Info& info, const Snapshot& snap);
// The finding with that id among the snapshot's findings.
std::optional<Finding> finding(const QString& id, const Snapshot& snap);
// The session with that root pid among the snapshot's sessions.
std::optional<AgentSession> session(int32_t pid, const Snapshot& snap);

// The full command line the keep action stores for a finding: only an "orphan:" finding that ends
// exactly one tree whose root is still sampled.
std::optional<QString> keepCommand(const Finding& f, const Snapshot& snap);

// The text with its first character upper-cased.
QString capitalizedFirst(const QString& text);
// "Claude Code session", "Cursor session", or "Left behind by ended sessions".
QString sessionTitle(const AgentSession& s);
// "pid 4242 · 3 processes · 1 234 MB".
QString sessionLine(const AgentSession& s);
// "Everything this session started. …".
QString sessionText();
// A live session's tree (at most 40 lines) or, for the leftovers of ended sessions, one line per
// member with its age.
QList<TreeLine> sessionLines(const AgentSession& s, const Snapshot& snap, const QDateTime& now);
inline constexpr int treeCap = 40;

} // namespace InfoSheets

// What the sheet takes from other screens and the clock; empty members take the defaults.
struct InfoSheetParts {
    // A finding's evidence sheet (by default EvidenceSheet); `keep` is empty when the finding cannot
    // be kept.
    std::function<QWidget*(const Finding& f, const Snapshot& snap, std::function<void()> keep,
                           std::function<void()> close)>
        evidence;
    // The autopilot's learning record.
    std::function<QWidget*(std::function<void()> close)> autopilot;
    std::function<QDateTime()> now;
    int64_t ownPid = -1;   // Mirev's own process; -1: this process
};

// The sheet's content. It follows the monitor's snapshots while open: a finding that leaves the
// findings turns into "Already gone", a session no longer listed into "Session ended", and the
// tree, header and live numbers change with each sample. Every way of closing sets nav.info to none.
class InfoSheet : public QWidget {
    Q_OBJECT
public:
    using Parts = InfoSheetParts;

    InfoSheet(const Info& info, Monitor* monitor, Nav* nav, Parts parts = {}, QWidget* parent = nullptr);

    const Info& info() const { return info_; }
    InfoSheets::Kind kind() const { return kind_; }
    QWidget* content() const { return content_; }

private:
    void follow();
    void build(const Snapshot& snap);
    QWidget* sessionSheet(const AgentSession& s, const Snapshot& snap);
    void keep(const QString& command);
    void close();
    QDateTime now() const;

    Info info_;
    QPointer<Monitor> monitor_;
    QPointer<Nav> nav_;
    Parts parts_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    InfoSheets::Kind kind_ = InfoSheets::Kind::page;
    // What the content was built from, to tell a change that needs a new content.
    std::optional<Finding> shownFinding_;
    std::optional<QString> shownKeep_;
    std::optional<AgentSession> shownSession_;
    class QLabel* sessionLine_ = nullptr;
    class SessionRing* ring_ = nullptr;
    class TreeView* tree_ = nullptr;
};
