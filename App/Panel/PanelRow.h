// PanelRow: a row of the panel's findings part — an open finding with its button or mark, or one
// fixed from the panel.
#pragma once

#include "Core/Diagnosis/Finding.h"
#include "Core/Monitor/Snapshot.h"

#include <QPalette>
#include <QString>

#include <functional>

class Monitor;
class QObject;
class QWidget;

namespace PanelRow {

// What of an open row cannot be set in place: its finding and, for a row without a button, the
// mark of what it is left running as.
QString shape(const Finding& f, const Snapshot& snap);

// An open finding's row: icon, name, gain and its remedy button or mark, filled as set() fills it.
// The button hands `run` the finding's id, while `context` lives: what runs is the finding as the
// panel shows it when pressed.
QWidget* make(const Finding& f, const Snapshot& snap, bool running, Monitor* monitor, QObject* context,
              std::function<void(const QString& id)> run, const QPalette& palette);
// Sets an open row's figures in place; its button is disabled while an action runs.
void set(QWidget* row, const Finding& f, const Snapshot& snap, bool running);

// A finding fixed from the panel: its faded icon and the line its remedy returned.
QWidget* resolved(const Finding& f, const QString& line, const Snapshot& snap, const QPalette& palette);

} // namespace PanelRow
