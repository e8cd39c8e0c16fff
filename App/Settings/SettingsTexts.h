// The settings' sentences that name a value in force: the processor hog's time and the alert rule.
#pragma once

#include "Core/Diagnosis/AlertPolicy.h"

#include <QString>

namespace SettingsTexts {
// A span of time as a sentence says it after "for over": "an hour", "2 hours", "1.5 hours",
// "30 minutes", "a minute".
QString overTime(double hours);
// The processor hog row's title for the hours the hog must last: "Using the processor this hard
// for over an hour".
QString hogTitle(double hours);
// When a cause alerts, from the alert policy and the least time between two notifications: "A
// problem alerts once it has lasted 10 minutes, then at most once a day; …".
QString alertRule(const AlertPolicy& policy, double gapSeconds);
}
