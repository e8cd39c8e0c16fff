// AutopilotRows: the panel's autopilot part — what the autopilot would do, with Do it and Not this,
// and what it did, with Undo.
#pragma once

#include "Core/Engine.h"
#include "Core/LiveAutopilot.h"

#include <QDateTime>
#include <QList>
#include <QPalette>
#include <QString>

class Monitor;
class QWidget;

// The buttons answer the monitor while it lives.
namespace AutopilotRows {

// What the suggestion rows show and hand the monitor when answered: the rows are kept while it stays.
QString suggestionsKey(const QList<Decision>& suggestions);
// "Autopilot would" over a row per suggestion shown, each with Do it and Not this.
QWidget* suggestions(const QList<Decision>& suggestions, Monitor* monitor, const QPalette& palette);

// What the live rows show at `now`: the rows are kept while it stays.
QString liveKey(const QList<LiveAction>& live, const QDateTime& now);
// A row per live action: what was done, the minutes left to undo it, and Undo.
QList<QWidget*> liveRows(const QList<LiveAction>& live, const QDateTime& now, Monitor* monitor, const QPalette& palette);
// The live rows in a column.
QWidget* live(const QList<LiveAction>& live, const QDateTime& now, Monitor* monitor, const QPalette& palette);

} // namespace AutopilotRows
