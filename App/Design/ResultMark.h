// ResultMark: the mark of a result line, the same on every page and the panel.
#pragma once

#include "App/Design/DesignSystem.h"

#include <QString>

// What was done shows a filled check in the safe colour; a refusal, a survivor or nothing ended an
// open exclamation mark in the caution colour.
namespace ResultMark {
QString symbol(bool done);
const RVDynamicColor& colour(bool done);
} // namespace ResultMark
