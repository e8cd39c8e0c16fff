// The autopilot rules the user approved.
#pragma once

#include "Core/Autopilot/Engine.h"
#include "Core/Autopilot/ShadowRecord.h"

#include <QSet>

// The autopilot rules the user approved, under "autopilotApproved" as raw texts sorted ascending.
namespace Approvals {
QSet<Decision::Action> actions();
void setActions(const QSet<Decision::Action>& actions);
// The approved rules that may act: never the ending rule, and only a rule whose shadow record is
// ready (7 days, 30 scored decisions, under 5 % regretted).
QSet<Decision::Action> acting(const QSet<Decision::Action>& approved, const ShadowRecord& record);
}
