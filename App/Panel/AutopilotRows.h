// AutopilotRows: the panel's autopilot part — what the autopilot would do, with Do it and Not this,
// and what it did, with Undo.
#pragma once

#include "Core/Autopilot/Engine.h"
#include "Core/Autopilot/LiveAutopilot.h"

#include <QDateTime>
#include <QList>
#include <QPalette>
#include <QString>

#include <functional>
#include <optional>

class Monitor;
class QWidget;

// The buttons answer the monitor while it lives.
namespace AutopilotRows {

// What the suggestion rows show and hand the monitor when answered, with how the monitor's
// autopilot found each demotion would slow: the rows are kept while it stays.
QString suggestionsKey(const QList<Decision>& suggestions, const Monitor* monitor);
// How a suggestion's demotion would slow it; by default what the monitor's autopilot read.
using SlowingOf = std::function<std::optional<Lever::Slowing>(const Decision&)>;
// "Autopilot would" over a row per suggestion shown, each with Do it and Not this; a demotion that
// would not slow has no Do it, and says so.
QWidget* suggestions(const QList<Decision>& suggestions, Monitor* monitor, const QPalette& palette,
                     const SlowingOf& slowingOf = {});

// What the live rows show at `now`: the rows are kept while it stays.
QString liveKey(const QList<LiveAction>& live, const QDateTime& now);
// A row per live action: what was done, the minutes left to undo it, and Undo.
QList<QWidget*> liveRows(const QList<LiveAction>& live, const QDateTime& now, Monitor* monitor, const QPalette& palette);
// The live rows in a column.
QWidget* live(const QList<LiveAction>& live, const QDateTime& now, Monitor* monitor, const QPalette& palette);

} // namespace AutopilotRows
