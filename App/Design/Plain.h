// Findings in plain language: short names, one sentence per cause, tidied evidence lines.
#pragma once

#include "App/Design/CardFace.h"
#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Monitor/Snapshot.h"

#include <QString>

// Findings in plain language for people who do not read process tables: a short name, one
// sentence per kind of cause, and tidied evidence lines. Pure functions.
namespace Plain {
QString name(const Finding& finding, const CardFace& face);
QString sentence(const Finding& finding, const CardFace& face, const Snapshot& snap);
// Trimmed of tabs and blanks (line breaks kept), the first character upper-cased unless the text
// begins with a program's name (`named`: "render-loop" keeps its case), a full stop added unless it
// ends in one, "!" or "?".
QString sentenceCase(const QString& text, bool named = false);
// "12 procs" spelled out; a session line "claude pid 4120: …" named "Claude Code (pid 4120): …".
QString evidenceItem(const QString& text);
}
