// One line on standard error, for what no window can say.
#pragma once

#include <QString>

// What the program says to the person who started it, when no window can say it.
namespace StandardError {
// Writes "mirev: " and the text as one line on standard error.
void say(const QString& text);
}
