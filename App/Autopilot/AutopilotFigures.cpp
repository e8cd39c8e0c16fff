// The Autopilot page's figures: header, rows, track scale and positions.
#include "App/Autopilot/AutopilotFigures.h"

#include "App/Autopilot/AutopilotInfo.h"
#include "Core/Base/Fmt.h"
#include "Platform/Base/Decimal.h"

#include <algorithm>
#include <cmath>

namespace AutopilotFigures {

namespace {
// It also serves as the smallest width in barWidth, so a bar is at least as wide as it is high.
constexpr double barHeight = 6;

// Gives a copy of the first rule with this action. Nothing means the record has no such rule,
// which row() turns into an empty standing.
std::optional<ShadowRecord::Rule> ruleFor(const ShadowRecord& record, Decision::Action action)
{
    for (const ShadowRecord::Rule& rule : record.rules)
        if (rule.action == action)
            return rule;
    return std::nullopt;
}
}

const QList<Decision::Action>& order()
{
    static const QList<Decision::Action> list { Decision::Action::pause, Decision::Action::demote,
                                                Decision::Action::restart, Decision::Action::end };
    return list;
}

// Text for a figure that was never rounded up across a whole percent below 10: 9.96 becomes 99.6,
// is cut to 99 and reads "9.9", so this branch does not produce "10.0".
QString percent(double value, bool sign)
{
    QString text;
    if (value >= 10)
        text = Decimal::fixed(value, 0);
    else
        // The nudge keeps a tenth that the division lands just under (4.9 as 4.8999…) from dropping.
        text = Decimal::fixed1(std::trunc(value * 10 + 1e-9) / 10);
    return sign ? text + QLatin1Char('%') : text;
}

std::pair<Tone, QString> word(const std::optional<ShadowRecord::Standing>& standing, Decision::Action action)
{
    // Comes before the check for a missing standing, so the end rule gets this word even when the
    // record has no rule for it.
    if (action == Decision::Action::end)
        return { Tone::advice, QStringLiteral("suggests only") };
    if (!standing)
        return { Tone::advice, QStringLiteral("needs data") };
    // The last branch takes whatever alternative is left. A new Standing type would read as
    // "ready" here until it gets a branch of its own; status() is built the same way.
    return std::visit([](const auto& s) -> std::pair<Tone, QString> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, ShadowRecord::TooOftenWrong>)
            return { Tone::caution, QStringLiteral("too often wrong") };
        else if constexpr (std::is_same_v<S, ShadowRecord::NeedsData>)
            return { Tone::advice, QStringLiteral("needs data") };
        else if constexpr (std::is_same_v<S, ShadowRecord::ReadyIn>)
            return { Tone::advice, QStringLiteral("ready in ") + Fmt::plural(s.days, QStringLiteral("day")) };
        else
            return { Tone::safe, QStringLiteral("ready") };
    }, *standing);
}

// The longer wording for the switch's tooltip. row() uses it only for a rule that is neither
// approved nor the end rule.
QString status(const ShadowRecord::Standing& standing)
{
    return std::visit([](const auto& s) -> QString {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, ShadowRecord::TooOftenWrong>)
            return QStringLiteral("too often wrong");
        else if constexpr (std::is_same_v<S, ShadowRecord::NeedsData>)
            return QStringLiteral("needs more data");
        else if constexpr (std::is_same_v<S, ShadowRecord::ReadyIn>)
            return QStringLiteral("ready in ") + Fmt::plural(s.days, QStringLiteral("day"));
        else
            return QStringLiteral("ready to turn on");
    }, standing);
}

// Weighs rules by their scored choices instead of averaging their percentages: 1 wrong of 10 and 1
// wrong of 90 give 2 of 100, so 2%, not the mean of 10% and 1.1%.
std::optional<double> overall(const ShadowRecord& record)
{
    int resolved = 0;
    int regrets = 0;
    for (const ShadowRecord::Rule& rule : record.rules) {
        resolved += rule.resolved;
        regrets += rule.regrets;
    }
    // Without a scored choice there is no share, and the division below would be by zero.
    if (resolved <= 0)
        return std::nullopt;
    return regrets * 100.0 / resolved;
}

Header header(const ShadowRecord& record, const QSet<Decision::Action>& approved)
{
    Header h;
    if (const auto share = overall(record)) {
        // The sign is left out because the unit is a field of its own.
        h.value = percent(*share, false);
        h.unit = QStringLiteral("%");
    } else {
        h.value = QStringLiteral("—");
    }
    if (approved.isEmpty()) {
        h.word = QStringLiteral("learning");
        h.help = QStringLiteral("Learning — not acting yet. A rule can turn on once it stays under 5%.");
    } else {
        const QString on = Fmt::plural(approved.size(), QStringLiteral("rule"));
        h.word = on + QStringLiteral(" on");
        h.help = on + QStringLiteral(" on — undoable for 10 minutes from the panel. The rest learn and act on nothing.");
    }
    return h;
}

// A largest share of 30% gives a scale to 38; one of 4% gives 12, which is raised to 25. The scale
// starts to grow once a rule passes 17%.
double trackTop(const ShadowRecord& record)
{
    std::optional<double> largest;
    // A rule that still needs data counts here as soon as it has a percentage, although row()
    // leaves that percentage out of its row.
    for (const ShadowRecord::Rule& rule : record.rules)
        if (const auto p = rule.regretPercent())
            largest = std::max(largest.value_or(*p), *p);
    return largest ? std::max(*largest + 8, 25.0) : 25.0;
}

// The steps build on each other: the standing decides whether a percentage is shown, the
// percentage decides the mark over the line and the text, and the accessible name needs the
// finished text and word.
Row row(const ShadowRecord& record, Decision::Action action, const QSet<Decision::Action>& approved)
{
    Row r;
    r.action = action;
    r.title = AutopilotTexts::title(action);
    const auto rule = ruleFor(record, action);
    if (rule)
        r.standing = record.standing(*rule);
    // A rule found above has just had its standing set, so the standing can be read here without a
    // check of its own.
    if (rule && !std::holds_alternative<ShadowRecord::NeedsData>(*r.standing))
        r.regretPercent = rule->regretPercent();
    // Compares the exact figure, not its text: 4.96 stays under the line, and exactly 5 is over
    // it.
    r.over = r.regretPercent && *r.regretPercent >= gatePercent;
    r.percentText = r.regretPercent ? percent(*r.regretPercent, true) : QStringLiteral("–");
    std::tie(r.tone, r.word) = word(r.standing, action);
    r.approved = approved.contains(action);
    r.canApprove = r.standing && std::holds_alternative<ShadowRecord::Ready>(*r.standing)
        && action != Decision::Action::end;
    // An approved rule keeps a working switch even if its standing is no longer ready, so it can
    // still be turned off.
    r.switchEnabled = r.canApprove || r.approved;
    // Approval is asked first: a rule that is on says so whatever its standing.
    if (r.approved)
        r.statusSentence = action == Decision::Action::restart
            ? QStringLiteral("On — the editor brings its extensions back within seconds")
            : QStringLiteral("On — undoable for 10 minutes");
    else if (action == Decision::Action::end)
        r.statusSentence = QStringLiteral("Stays a suggestion: ending cannot be undone");
    else if (!r.standing)
        r.statusSentence = QStringLiteral("needs more data");
    else
        r.statusSentence = status(*r.standing);
    r.accessibleName = r.title + QStringLiteral(": ")
        + (r.regretPercent ? r.percentText + QStringLiteral(" wrong") : QStringLiteral("not enough data"))
        + QStringLiteral(", ") + r.word;
    return r;
}

QList<Row> rows(const ShadowRecord& record, const QSet<Decision::Action>& approved)
{
    QList<Row> list;
    for (Decision::Action action : order())
        list.append(row(record, action, approved));
    return list;
}

bool showsRules(const ShadowRecord& record)
{
    return record.decisions() != 0;
}

// Maps p in proportion and holds it inside the track: 12.5 with a top of 25 on a width of 200
// gives 100, and a p above the top stays at 200. The guard keeps a zero top out of the division.
double trackX(double p, double top, double width)
{
    if (top <= 0 || width <= 0)
        return 0;
    return width * std::clamp(p / top, 0.0, 1.0);
}

// With a top of 25 and a width of 200, 0.5% would be 4 wide and becomes 6. The minimum also holds
// when the track has no width.
double barWidth(double p, double top, double width)
{
    return std::max(trackX(p, top, width), barHeight);
}

} // namespace AutopilotFigures
