// PanelFigures: what the menu-bar panel shows, worked out from the sample and the panel's own state.
#include "App/Panel/PanelFigures.h"

#include "App/Design/Glyph.h"
#include "App/Design/Tone.h"
#include "App/Design/Words.h"
#include "App/Panel/Actions.h"
#include "Core/Base/Fmt.h"
#include "Platform/Base/PlatformWords.h"
#include "Platform/Self/AppInfo.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace PanelFigures {

// Turns a sample, and the few facts the panel keeps for itself, into rows, sentences and menu
// items that are ready to draw. Nothing is stored between calls, so a redraw simply asks again
// with the new sample. The section comes first: an unsampled snapshot is tested before the empty
// findings list, which would otherwise read as calm. The suggestion texts all take the same
// slowing value, and title, detail, help and button agree only when the caller passes one value to
// all of them.
Section section(const Snapshot& snap, bool anyDone, bool hasResult)
{
    if (!snap.sampled)
        return Section::pending;
    if (snap.findings.isEmpty() && !anyDone && !hasResult)
        return Section::calm;
    return Section::findings;
}

Rows rows(const QList<Finding>& findings, const QList<Resolved>& done)
{
    Rows r;
    // Keeps the tail of the list: with five fixed findings the start is 3, leaving the last two.
    // The clamp to 0 covers lists shorter than two, and the explicit type lets both arguments of
    // max match.
    r.resolved = done.mid(std::max<qsizetype>(0, done.size() - 2));
    QSet<QString> fixed;
    // Takes in all fixed findings, not just the two shown, so an older one that the sample still
    // lists does not come back as an open row.
    for (const Resolved& pair : done)
        fixed.insert(pair.first.id);
    // Three rows are shared out: none fixed leaves room for 3 open ones, one leaves 2, and two or
    // more leave 1, so an open finding still has a place.
    const qsizetype room = 3 - std::min<qsizetype>(done.size(), 2);
    for (const Finding& f : findings) {
        if (r.open.size() >= room)
            break;
        // A skipped finding uses up no room; the loop goes on to the next one, in the order the
        // sample gives.
        if (!fixed.contains(f.id))
            r.open.append(f);
    }
    // Resolved rows stand above the open ones, so the first of them is the top row when there is
    // one. With no rows at all the id stays empty.
    if (!r.resolved.isEmpty())
        r.firstID = r.resolved.first().first.id;
    else if (!r.open.isEmpty())
        r.firstID = r.open.first().id;
    // Four findings give 1 and six give 3; three or fewer give 0, which means no button.
    r.more = findings.size() >= 4 ? int(findings.size() - 3) : 0;
    return r;
}

QString moreTitle(int more)
{
    return QStringLiteral("+ %1 more in Mirev").arg(more);
}

QString endingText(const Snapshot& snap)
{
    // The process list goes along with the freeable findings because the count is taken from both.
    return Actions::endingText(Actions::programCount(snap.freeable(), snap.processes));
}

std::optional<QString> criticalWord(const Finding& finding, const Snapshot& snap)
{
    // All three tests must pass: the cause is critical, no remedy label exists to put on a button,
    // and the tone is advice. A row with a button therefore gets no word.
    if (finding.severity != Finding::Severity::critical || Words::remedyLabel(finding, snap) || tone(finding) != Tone::advice)
        return std::nullopt;
    return Healths::keyWord(Health::critical);
}

std::optional<QString> keepCommand(const Finding& finding, const Snapshot& snap)
{
    // The emptiness test has to precede the call to first() below, which is undefined on an empty
    // list.
    if (!finding.id.startsWith(QLatin1String("orphan:")) || finding.remedy.kind != Remedy::Kind::killTrees
        || finding.remedy.pids.isEmpty())
        return std::nullopt;
    const int32_t first = finding.remedy.pids.first();
    for (const Proc& p : snap.processes) {
        if (p.id == first)
            return p.command.text();
    }
    // The root process has left the snapshot, so there is no command line to keep.
    return std::nullopt;
}

QString ScaleLine::text() const
{
    QString all;
    for (const Run& run : runs)
        all += run.text;
    return all;
}

ScaleLine scaleLine(uint64_t held, uint64_t ram)
{
    const QString gb = QStringLiteral(" GB");
    ScaleLine line;
    // Separates the two wordings and also guards the subtraction below: the amounts are unsigned,
    // so held - ram would wrap to a huge number if held were the smaller. Exactly full memory
    // still reads as "of" the installed amount, with no tooltip.
    if (held <= ram) {
        line.runs = { { Fmt::gb(held) + gb, true }, { QStringLiteral(" of "), false }, { Fmt::ram(ram), true },
                      { QStringLiteral(" used"), false } };
        return line;
    }
    // With 20 GB held on a 16 GB machine the line names 20 as used and the 4 above the installed
    // memory as on disk. The true flags mark the runs that are amounts.
    line.runs = { { Fmt::gb(held) + gb, true }, { QStringLiteral(" used \u00B7 "), false },
                  { Fmt::gb(held - ram) + gb, true }, { QStringLiteral(" on disk"), false } };
    line.tooltip = Fmt::gb(held - ram) + QStringLiteral(" GB is spilled to disk, which slows your ")
        + PlatformWords::computer();
    return line;
}

ReadoutLine readoutLine(const Snapshot& snap)
{
    const Words::Headline headline = Words::headline(snap);
    ReadoutLine r{snap.reclaimableBytes(), headline.label};
    // With no app to quit, the hero button offers Free, which has nothing to end here.
    if (r.bytes > 0 && !Snapshot::worthFreeing(snap.freeableBytes()) && !headline.quit)
        r.label = oneByOne;
    return r;
}

QString ago(double seconds)
{
    // A sample time ahead of the clock gives a negative age, shown as 0. The finite test comes
    // before the cast because converting a NaN or infinity to an integer is undefined.
    const int64_t s = std::isfinite(seconds) ? std::max<int64_t>(0, int64_t(seconds)) : 0;
    if (s < 60)
        return QStringLiteral("%1 sec ago").arg(s);
    // Division drops the remainder, so 119 seconds read as 1 min and 7199 as 1 hr.
    if (s < 3600)
        return QStringLiteral("%1 min ago").arg(s / 60);
    return QStringLiteral("%1 hr ago").arg(s / 3600);
}

QString ageHelp(const QDateTime& takenAt, double interval)
{
    // Only the interval variable can set a value that is not a finite number; it is shown as 0.
    const int64_t whole = std::isfinite(interval) ? int64_t(std::trunc(interval)) : 0;
    return QStringLiteral("Checked at ") + AppInfo::time(takenAt) + QStringLiteral("; Mirev reads your ")
        + PlatformWords::computer() + QStringLiteral(" every ") + QString::number(whole) + QStringLiteral(" s");
}

QList<Decision> shownSuggestions(const QList<Decision>& suggestions)
{
    return suggestions.mid(0, 2);
}

QString suggestionTitle(const Decision& decision, Lever::Slowing slowing)
{
    switch (decision.action) {
    case Decision::Action::restart:
        return QStringLiteral("restart ") + decision.target + QStringLiteral("'s extensions");
    case Decision::Action::pause:
        return QStringLiteral("pause ") + decision.target;
    default:
        // Demotion arrives here through the default case. The title then states what is happening
        // instead of naming an action, matching offersDoIt, which withholds the button for the
        // same pair of values.
        if (slowing == Lever::Slowing::none)
            return decision.target + QStringLiteral(" is busy in the background");
        return QStringLiteral("slow ") + decision.target;
    }
}

QString suggestionDetail(const Decision& decision, Lever::Slowing slowing)
{
    // Asks offersDoIt rather than testing again, so the sentence and the button cannot disagree.
    // The gain is left out here, since nothing will be done to earn it.
    if (!offersDoIt(decision, slowing))
        return decision.reason + QStringLiteral(" \u00B7 Mirev can't slow it here");
    return suggestionDetail(decision);
}

bool offersDoIt(const Decision& decision, Lever::Slowing slowing)
{
    // Slowing matters to a demotion alone; pause and restart are offered whatever its value.
    return decision.action != Decision::Action::demote || slowing != Lever::Slowing::none;
}

QString suggestionDetail(const Decision& decision)
{
    if (decision.gainBytes == 0)
        return decision.reason;
    return decision.reason + QStringLiteral(" \u00B7 ") + Fmt::mb(decision.gainBytes);
}

QString doItHelp(Decision::Action action, Lever::Slowing slowing)
{
    // Pause and restart return from this switch without looking at slowing. Other actions fall out
    // of it to the second switch, where the text depends on the lever.
    switch (action) {
    case Decision::Action::pause:
        return QStringLiteral("Pauses it now. Undo for ten minutes, and it resumes the moment you go to it.");
    case Decision::Action::restart:
        return QStringLiteral("Ends the extension host; the editor starts a new one within seconds. Windows and "
                              "terminals stay; a debug session or task in the extensions stops.");
    default:
        break;
    }
    switch (slowing) {
    case Lever::Slowing::scope:
        return QStringLiteral("Gives it the least share of the processor while other programs want it, and puts its "
                              "disk use last. Undo for ten minutes.");
    case Lever::Slowing::autogroup:
        return QStringLiteral("Gives its session the least share of the processor while other programs want it, and "
                              "puts its disk use last. Undo for ten minutes.");
    case Lever::Slowing::nice:
        return QStringLiteral("Lowers its priority to the least and puts its disk use last. Undo for ten minutes.");
    // Leaves the switch for the sentence at the end, which explains why there is no button.
    case Lever::Slowing::none:
        break;
    }
    return QStringLiteral("Nothing Mirev could take back would give it a smaller share of the processor on this ")
        + PlatformWords::computer() + QStringLiteral(", so it is left as it is.");
}

QString notThisHelp()
{
    return QStringLiteral("Teaches it: not offered again for a day, and counted as a wrong call");
}

QString liveTitle(const LiveAction& action)
{
    const QString verb = action.decision.action == Decision::Action::pause ? QStringLiteral("Paused")
                                                                           : QStringLiteral("Demoted");
    return verb + QLatin1Char(' ') + action.decision.target;
}

int64_t minutesLeft(const QDateTime& at, const QDateTime& now)
{
    const double elapsed = double(at.msecsTo(now)) / 1000.0;
    // Truncation counts whole minutes: 150 seconds left give 2, while 30 seconds give 0 and are
    // raised to 1 below. An action past its time also reads as 1, so this number cannot tell
    // whether undo is still possible.
    const int64_t n = int64_t(std::trunc((LiveAction::undoableSeconds - elapsed) / 60.0));
    return std::max<int64_t>(n, 1);
}

QString minutesLeftText(const QDateTime& at, const QDateTime& now)
{
    return Fmt::plural(minutesLeft(at, now), QStringLiteral("min")) + QStringLiteral(" left");
}

QString undoHelp(const LiveAction& action)
{
    if (action.decision.action == Decision::Action::pause)
        return QStringLiteral("Resumes it now");
    // One touched entry with a scope or an autogroup is enough to speak of the processor share;
    // with none, or an empty list, the text speaks of priority.
    const bool scoped = std::any_of(action.touched.cbegin(), action.touched.cend(),
                                    [](const Lever::ActedOn& t) { return t.scope || t.autogroup; });
    return scoped ? QStringLiteral("Gives its share of the processor back now") : QStringLiteral("Gives its priority back now");
}

QString autopilotWord(int approved)
{
    if (approved <= 0)
        return QStringLiteral("learning");
    return Fmt::plural(approved, QStringLiteral("rule")) + QStringLiteral(" on");
}

QString autopilotHelp(int approved)
{
    if (approved <= 0)
        return QStringLiteral("Autopilot is learning \u2014 not acting yet");
    return Fmt::plural(approved, QStringLiteral("rule")) + QStringLiteral(" on \u00B7 nothing to undo");
}

QList<MenuItem> moreMenu(const QString& version, const std::optional<QString>& updatedFrom,
                         const std::optional<QString>& week, const std::optional<QString>& feedback)
{
    using Kind = MenuItem::Kind;
    QList<MenuItem> items;
    items.append({ Kind::info, QStringLiteral("Mirev Beta ") + version, false, {} });
    if (updatedFrom)
        items.append({ Kind::info, QStringLiteral("Updated to ") + version + QStringLiteral(" from ") + *updatedFrom, false, {} });
    if (week && !week->isEmpty())
        items.append({ Kind::info, *week, false, {} });
    items.append({ Kind::separator, {}, false, {} });
    // An absent feedback line differs from buildingText, so the item is enabled at first. It is
    // greyed only while exactly that text stands, which prevents a second build from the menu, and
    // any other answer enables it again.
    items.append({ Kind::feedback, QStringLiteral("Send feedback\u2026"), feedback != buildingText, {} });
    items.append({ Kind::separator, {}, false, {} });
    items.append({ Kind::quit, QStringLiteral("Quit Mirev"), true, QStringLiteral("Ctrl+Q") });
    return items;
}

bool feedbackSpins(const QString& feedback)
{
    // Tests for the single ellipsis character, as buildingText ends in, so three typed dots do not
    // count and an empty line gives false.
    return feedback.endsWith(QChar(0x2026));
}

} // namespace PanelFigures
