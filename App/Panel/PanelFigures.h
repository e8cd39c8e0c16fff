// PanelFigures: what the menu-bar panel shows, worked out from the sample and the panel's own state.
#pragma once

#include "Core/Autopilot/Engine.h"
#include "Core/Autopilot/LiveAutopilot.h"
#include "Core/Diagnosis/Finding.h"
#include "Core/Monitor/Snapshot.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <optional>

// Pure functions of the panel's inputs: which section shows, which rows, which texts. The panel's
// widgets only draw what these return.
namespace PanelFigures {

// A finding fixed from this panel and the line its remedy returned.
using Resolved = QPair<Finding, QString>;

enum class Section { pending, calm, findings };
// Pending before the first sample; calm with no finding and nothing fixed or freed from this panel.
Section section(const Snapshot& snap, bool anyDone, bool hasResult);

// The rows of the findings section: up to three, resolved first.
struct Rows {
    QList<Resolved> resolved;   // the last two fixed, oldest first
    QList<Finding> open;        // the first 3 − resolved findings not fixed from this panel
    QString firstID;            // no divider above the row of this finding
    int more = 0;               // the "+ N more" count; 0: no button

    bool operator==(const Rows&) const = default;
};
Rows rows(const QList<Finding>& findings, const QList<Resolved>& done);
// "+ 3 more in Mirev".
QString moreTitle(int more);

// "Ending 3 processes…": one per root pid of the freeable findings' trees.
QString endingText(const Snapshot& snap);

// The word of a row that has no button for a critical cause (the disk nearly full, swapping): it
// turns the status item's dot red, and its row says so in the dot's colour ("critical"), never as
// a grey tip. None for any other row.
std::optional<QString> criticalWord(const Finding& finding, const Snapshot& snap);

// The command line that "Keep This One Running" keeps: an orphan's first root process, while the
// snapshot still holds it.
std::optional<QString> keepCommand(const Finding& finding, const Snapshot& snap);

// The line under the memory bar: runs of text, the amounts set apart, and its tooltip.
struct ScaleLine {
    struct Run {
        QString text;
        bool amount = false;
        bool operator==(const Run&) const = default;
    };
    QList<Run> runs;
    QString tooltip;

    QString text() const;
    bool operator==(const ScaleLine&) const = default;
};
// `held`: the memory every sampled process holds (the memory picture's used bytes); `ram`: the
// installed memory.
ScaleLine scaleLine(uint64_t held, uint64_t ram);

// The readout line above the hero button: the amount the findings give back and what it is. When
// the button has nothing to free at once (nothing passes the safety check without asking, and no
// app is offered to quit) the memory is held by busy programs that each row ends after asking: the
// label says so, and never "you can free" above "Nothing to free".
struct ReadoutLine {
    uint64_t bytes = 0;
    QString label;

    bool operator==(const ReadoutLine&) const = default;
};
inline const QString oneByOne = QStringLiteral("you can end one by one");
ReadoutLine readoutLine(const Snapshot& snap);

// The sample's age as the header shows it: "12 sec ago", "3 min ago", "2 hr ago".
QString ago(double seconds);
// "Checked at 14:03:27Z; Mirev reads your computer every 5 s".
QString ageHelp(const QDateTime& takenAt, double interval);

// Suggestion rows: the first two decisions only.
QList<Decision> shownSuggestions(const QList<Decision>& suggestions);
// "restart Editor's extensions", "pause Slack", "slow Slack"; a demotion that nothing this user can
// undo would make slow (`slowing` none) is not offered: "Slack is busy in the background".
QString suggestionTitle(const Decision& decision, Lever::Slowing slowing);
// The reason, then " · " and the gain when there is one; for a demotion that would not slow, the
// reason and that Mirev cannot slow it here.
QString suggestionDetail(const Decision& decision);
QString suggestionDetail(const Decision& decision, Lever::Slowing slowing);
// Whether "Do it" is offered: never for a demotion that would not slow.
bool offersDoIt(const Decision& decision, Lever::Slowing slowing);
// What "Do it" does, a demotion as the lever that would slow it does it; for one that would not,
// why nothing is offered.
QString doItHelp(Decision::Action action, Lever::Slowing slowing);
QString notThisHelp();

// Live rows: "Paused Slack", "Demoted Slack".
QString liveTitle(const LiveAction& action);
// Whole minutes left to undo, never below 1.
int64_t minutesLeft(const QDateTime& at, const QDateTime& now);
// "9 mins left".
QString minutesLeftText(const QDateTime& at, const QDateTime& now);
QString undoHelp(const LiveAction& action);

// The footer's autopilot mark for `approved` approved rules: "learning", "2 rules on".
QString autopilotWord(int approved);
QString autopilotHelp(int approved);

// The "…" menu, top to bottom.
struct MenuItem {
    enum class Kind { info, separator, feedback, quit };
    Kind kind = Kind::info;
    QString title;
    bool enabled = false;
    QString shortcut;    // a key sequence in portable text, empty when none

    bool operator==(const MenuItem&) const = default;
};
inline const QString buildingText = QStringLiteral("Building the bundle\u2026");
QList<MenuItem> moreMenu(const QString& version, const std::optional<QString>& updatedFrom,
                         const std::optional<QString>& week, const std::optional<QString>& feedback);
// The feedback line shows a spinner while its text ends in the ellipsis.
bool feedbackSpins(const QString& feedback);

} // namespace PanelFigures
