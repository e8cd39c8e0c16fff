// The settings' sentences that name a value in force: the processor hog's time and the alert rule.
#include "App/Settings/SettingsTexts.h"

#include "App/Settings/LimitField.h"

#include <cmath>

namespace SettingsTexts {
namespace {

// "1 minute", "30 minutes", "an hour", "2 hours", "a day": the largest unit that divides it whole.
QString span(double seconds, bool article)
{
    struct Unit {
        double seconds;
        const char* one;
        const char* name;
    };
    for (const Unit& unit : {Unit{86400, "a day", "days"}, Unit{3600, "an hour", "hours"}, Unit{60, "a minute", "minutes"}}) {
        const double count = seconds / unit.seconds;
        if (count >= 1 && count == std::trunc(count)) {
            if (count == 1)
                return article ? QString::fromLatin1(unit.one) : QStringLiteral("1 ") + QString::fromLatin1(unit.name).chopped(1);
            return LimitTexts::number(count) + QLatin1Char(' ') + QString::fromLatin1(unit.name);
        }
    }
    return LimitTexts::number(seconds) + QStringLiteral(" seconds");
}

// "once a day", "once an hour", "once every 30 minutes".
QString onceEvery(double seconds)
{
    const QString every = span(seconds, true);
    return every.startsWith(QLatin1String("a")) ? QStringLiteral("once ") + every : QStringLiteral("once every ") + every;
}

} // namespace

QString overTime(double hours)
{
    const double minutes = hours * 60;
    if (hours >= 1 && hours != std::trunc(hours))
        return LimitTexts::number(hours) + QStringLiteral(" hours");
    if (hours < 1 && minutes != std::trunc(minutes))
        return LimitTexts::number(minutes) + QStringLiteral(" minutes");
    return span(hours * 3600, true);
}

QString hogTitle(double hours)
{
    return QStringLiteral("Using the processor this hard for over ") + overTime(hours);
}

QString alertRule(const AlertPolicy& policy, double gapSeconds)
{
    return QStringLiteral("A problem alerts once it has lasted ") + span(policy.settle, false) + QStringLiteral(", then at most ")
        + onceEvery(policy.cooldown) + QStringLiteral("; a program whose memory runs away alerts after ")
        + span(policy.urgentSettle, false) + QStringLiteral(", then at most ") + onceEvery(policy.urgentCooldown)
        + QStringLiteral(". Two alerts are never less than ") + span(gapSeconds, false) + QStringLiteral(" apart.");
}

} // namespace SettingsTexts
