// SessionsView: the "Agent sessions" page: the ring of running sessions, a row for each with End
// session, the leftovers strip, the result line, and Free.
#pragma once

#include "App/Sessions/TintedLabel.h"
#include "Core/Base/Clock.h"
#include "Core/Monitor/Snapshot.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class Asker;
class FreeButton;
class LeftoverStrip;
class Monitor;
class Nav;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class RowGroup;
class SessionsRing;

// Follows the monitor's snapshot: "Reading your computer…" before the first sample, the empty state
// with no session and no leftover, else the ring beside the rows. Ending a session and Free go
// through the actions and their one question; the page keeps only the result line, the Free
// progress text and the hovered row.
class SessionsView : public QWidget {
    Q_OBJECT
public:
    enum class State { reading, empty, content };

    // `clock` measures the ages; the wall clock when empty.
    SessionsView(Monitor* monitor, Nav* nav, Asker* asker, Clock clock = {}, QWidget* parent = nullptr);

    // Draws a snapshot: the monitor's, each time it publishes one.
    void present(const Snapshot& snap);
    // The line under the list, faded in when animated (unless motion is reduced); none hides it.
    // `subject` names what it is about (the session an End session ended), shown before it.
    // It stands under the list, or under the empty state once nothing is left to list.
    void showResult(std::optional<QString> line, bool animated, const QString& subject = {});

    State state() const { return state_; }
    const std::optional<QString>& result() const { return result_; }
    // The result as it reads: its subject, " · " and the line.
    QString resultText() const;
    const std::optional<QString>& running() const { return running_; }
    std::optional<int32_t> hovered() const { return hovered_; }
    // The pointer over a session's row, or off every row.
    void setHovered(std::optional<int32_t> pid);
    // What the rows, in order, stand for.
    QList<int32_t> rowIds() const { return rowIds_; }
    QWidget* row(int32_t pid) const;
    SessionsRing* ring() const { return ring_; }
    LeftoverStrip* strip() const { return strip_; }
    FreeButton* freeButton() const { return free_; }
    QLabel* resultLabel() const { return resultText_; }
    // The symbol before the result line: "checkmark.circle.fill" for what was done, else
    // "exclamationmark.circle".
    QString resultSymbol() const;

    // "Claude Code" for "claude", else the tool with its first letter upper-cased.
    static QString toolName(const QString& tool);
    // "Cursor session, 2 h, 3 processes, 850 MB".
    static QString rowAccessibleName(const AgentSession& session, const QDateTime& now);
    // What an End session's line is about: "Claude Code session from 09:58", the day written too
    // ("from 1 Mar 19:40") when it started on another day than now's, in local time.
    static QString sessionSubject(const AgentSession& session, const QDateTime& now);
    // Seconds from the agent's start to now; 0 without members.
    static double age(const AgentSession& session, const QDateTime& now);
    // The programs Free would end, as its question counts them.
    static int64_t freeCount(const Snapshot& snap);
    // "Ending 5 processes…".
    static QString runningText(int64_t processes);

signals:
    // The Free progress text was set or cleared.
    void runningChanged(const std::optional<QString>& running);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void fitRing();
    // The result line under the list, or under the empty state.
    void placeResult();
    void buildRows(const QList<AgentSession>& sessions);
    void updateRows(const QList<AgentSession>& sessions, const QDateTime& now);
    void endSession(int32_t pid, const QString& tool);
    void free();
    void setRunning(std::optional<QString> text);

    QPointer<Monitor> monitor_;
    QPointer<Nav> nav_;
    QPointer<Asker> asker_;
    Clock clock_;
    State state_ = State::reading;
    std::optional<QString> result_;
    QString resultSubject_;
    std::optional<QString> running_;
    std::optional<int32_t> hovered_;
    QList<int32_t> rowIds_;

    FreeButton* free_;
    QStackedLayout* stack_;
    QWidget* reading_;
    QWidget* empty_;
    QVBoxLayout* emptyColumn_;
    QWidget* content_;
    QStackedLayout* left_;
    QWidget* ringBox_ = nullptr;
    QLabel* noSession_;
    SessionsRing* ring_;
    QScrollArea* scroll_;
    QVBoxLayout* column_;
    RowGroup* rows_;
    LeftoverStrip* strip_ = nullptr;
    QWidget* resultLine_;
    QWidget* resultMark_;
    TintedLabel* resultText_;
};
