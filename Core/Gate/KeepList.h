// The command lines the user asked to keep running: never offered for ending, never ended by the autopilot.
#pragma once

#include <QSet>
#include <QString>

// The user's full command lines that must be left running, stored under "keepRunning" sorted by
// code point and without duplicates.
namespace KeepList {
QSet<QString> commands();
void add(const QString& command);
void remove(const QString& command);
}
