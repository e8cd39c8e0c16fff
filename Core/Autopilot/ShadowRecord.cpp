// Each autopilot rule's record, rebuilt from the event log: decisions, outcomes and the user's answers.
#include "Core/Autopilot/ShadowRecord.h"

#include "Core/Log/LogReader.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// Folds log lines in one pass into counts per rule, a list of decisions, the time span covered and
// the targets users regretted most, then judges a rule from those counts and that span. Outcomes
// are matched to decisions by a key of action and target, so the lines must come in log order.
// Lines lacking a date, a known action or a target are skipped entirely. The span is shared by the
// rules, while the outcome and regret counts belong to each one.
constexpr int minResolved = 30;
constexpr double maxRegretPercent = 5.0;
constexpr double minDays = 7.0;
constexpr int64_t countOncePerSeconds = 3600;
constexpr int mostRegrettedLimit = 5;

} // namespace

std::optional<double> ShadowRecord::Rule::regretPercent() const
{
    // No value, rather than 0, keeps a rule without outcomes apart from one without regrets.
    if (resolved == 0)
        return std::nullopt;
    return regrets * 100.0 / resolved;
}

ShadowRecord::ShadowRecord()
{
    // build() indexes this list by the action's numeric value, so allActions must hold the actions
    // in that order without gaps.
    for (Decision::Action action : Decision::allActions)
        rules.append(Rule{action});
}

int ShadowRecord::decisions() const
{
    int sum = 0;
    for (const Rule& rule : rules)
        sum += rule.decided;
    return sum;
}

int ShadowRecord::resolved() const
{
    int sum = 0;
    for (const Rule& rule : rules)
        sum += rule.resolved;
    return sum;
}

double ShadowRecord::days() const
{
    if (!since || !until)
        return 0;
    return since->msecsTo(*until) / 1000.0 / 86400.0;
}

ShadowRecord::Standing ShadowRecord::standing(const Rule& rule) const
{
    if (rule.resolved < minResolved)
        return NeedsData{rule.resolved};
    // The check above guarantees at least 30 outcomes, so the optional holds a value here.
    const double percent = *rule.regretPercent();
    // The limit itself fails: 1 regret in 30 is 3.3 and passes, 2 in 40 is exactly 5 and does not.
    // Tested before the span, so waiting longer does not hide a poor rate.
    if (percent >= maxRegretPercent)
        return TooOftenWrong{percent};
    const double span = days();
    if (span >= minDays)
        return Ready{};
    // Rounded up, so 4.2 days leave 3 to go, and the result is at least 1 because the span is
    // below 7 here.
    return ReadyIn{static_cast<int>(std::ceil(minDays - span))};
}

QString ShadowRecord::key(Decision::Action action, const QString& target)
{
    return Decision::key(action, target);
}

ShadowRecord ShadowRecord::load(const QString& logDir)
{
    return build(LogReader::lines(logDir, {QStringLiteral("shadowDecision"), QStringLiteral("shadowOutcome"),
                                           QStringLiteral("suggestionAccepted"), QStringLiteral("suggestionDismissed")}));
}

ShadowRecord ShadowRecord::build(const QList<QJsonObject>& lines)
{
    ShadowRecord record;
    // Holds indexes, not pointers, because appending to entries may move them in memory.
    QHash<QString, qsizetype> open;         // key to the index of its open entry
    QHash<QString, QDateTime> lastCounted;  // key to the time of its last counted outcome
    QHash<QString, int> perTarget;

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject& line = lines[i];
        const auto t = LogReader::date(line);
        if (!t)
            continue;
        const QJsonValue actionValue = line.value(QLatin1String("action"));
        const auto action = actionValue.isString() ? Decision::actionFromRaw(actionValue.toString()) : std::nullopt;
        if (!action)
            continue;
        const QJsonValue targetValue = line.value(QLatin1String("target"));
        if (!targetValue.isString())
            continue;
        const QString target = targetValue.toString();
        Rule& rule = record.rules[static_cast<qsizetype>(*action)];

        // Taken as minimum and maximum, so a line out of order still widens the span. This runs
        // before the kind is looked at, so the user's answers count towards the span too.
        if (!record.since || *t < *record.since)
            record.since = *t;
        if (!record.until || *t > *record.until)
            record.until = *t;

        const QString k = key(*action, target);
        const QJsonValue kindValue = line.value(QLatin1String("kind"));
        if (!kindValue.isString())
            continue;
        const QString kind = kindValue.toString();

        if (kind == QLatin1String("shadowDecision")) {
            ++rule.decided;
            Entry entry;
            entry.id = static_cast<int>(i);
            entry.at = *t;
            entry.action = *action;
            entry.target = target;
            const QJsonValue reason = line.value(QLatin1String("reason"));
            entry.reason = reason.isString() ? reason.toString() : QString();
            entry.gainMB = LogReader::integer(line.value(QLatin1String("gainMB"))).value_or(0);
            record.entries.append(entry);
            // A newer decision with the same key takes the place of the older one, whose entry
            // then stays without an outcome.
            open.insert(k, record.entries.size() - 1);
        } else if (kind == QLatin1String("shadowOutcome")) {
            const QJsonValue outcomeValue = line.value(QLatin1String("outcome"));
            const QString outcome = outcomeValue.isString() ? outcomeValue.toString() : QString();
            const auto opened = open.constFind(k);
            if (opened != open.constEnd()) {
                Entry& entry = record.entries[*opened];
                entry.outcome = outcome;
                entry.afterMin = LogReader::integer(line.value(QLatin1String("afterMin")));
                // Closing the key keeps a second outcome from overwriting the first.
                open.erase(opened);
            }
            const auto last = lastCounted.constFind(k);
            // The entry above is closed even when the outcome is not counted. With outcomes at 0,
            // 1800 and 3600 s, the first and third count: a skipped one does not move the stored
            // time, so a steady stream still counts hourly.
            if (last != lastCounted.constEnd() && last->secsTo(*t) < countOncePerSeconds)
                continue;
            lastCounted.insert(k, *t);
            ++rule.resolved;
            if (outcome.startsWith(QLatin1String("regret"))) {
                ++rule.regrets;
                ++perTarget[target];
            }
        } else if (kind == QLatin1String("suggestionAccepted")) {
            ++rule.accepted;
        } else if (kind == QLatin1String("suggestionDismissed")) {
            ++rule.dismissed;
            // A dismissal weighs on the target like a regret but leaves the rule's regret rate
            // alone. Targets are summed across actions.
            ++perTarget[target];
        }
    }

    for (auto it = perTarget.cbegin(); it != perTarget.cend(); ++it)
        record.mostRegretted.append(TargetCount{it.key(), it.value()});
    // Hash order varies, so ties are broken by the name's UTF-8 bytes to give equal logs equal
    // records.
    std::sort(record.mostRegretted.begin(), record.mostRegretted.end(),
              [](const TargetCount& a, const TargetCount& b) {
                  if (a.count != b.count)
                      return a.count > b.count;
                  return a.target.toUtf8() < b.target.toUtf8();
              });
    // Guarded because resize() would pad a shorter list with blank entries.
    if (record.mostRegretted.size() > mostRegrettedLimit)
        record.mostRegretted.resize(mostRegrettedLimit);
    return record;
}
