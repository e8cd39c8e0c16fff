// The autopilot rules the user approved.
#include "Core/Autopilot/Approvals.h"

#include "Platform/Files/UserDefaults.h"

#include <QStringList>

#include <algorithm>
#include <variant>

namespace Approvals {
namespace {
const QString key = QStringLiteral("autopilotApproved");
}

QSet<Decision::Action> actions()
{
    // A stored text that names no action is skipped, and a missing list reads as no approvals.
    QSet<Decision::Action> set;
    for (const QString& raw : UserDefaults::textList(key).value_or(QStringList()))
        if (const auto action = Decision::actionFromRaw(raw))
            set.insert(*action);
    return set;
}

void setActions(const QSet<Decision::Action>& actions)
{
    QStringList raw;
    for (Decision::Action action : actions)
        raw.append(Decision::rawValue(action));
    // A QSet has no fixed order, so sorting by UTF-8 bytes makes the same approvals give the same
    // stored list.
    std::sort(raw.begin(), raw.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    UserDefaults::setTextList(key, raw);
}

QSet<Decision::Action> acting(const QSet<Decision::Action>& approved, const ShadowRecord& record)
{
    QSet<Decision::Action> set;
    // Walks the record rather than the approvals, so an approved action without a rule in the
    // record is left out. The ending rule is refused even when approved and ready.
    for (const ShadowRecord::Rule& rule : record.rules)
        if (rule.action != Decision::Action::end && approved.contains(rule.action)
            && std::holds_alternative<ShadowRecord::Ready>(record.standing(rule)))
            set.insert(rule.action);
    return set;
}

} // namespace Approvals
