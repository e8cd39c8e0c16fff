// Tones: the safety gate's verdict as the user sees it, with one colour and one word each.
#pragma once

#include "Core/Diagnosis/Finding.h"

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>

#include <optional>

// safe: may be ended; caution: ended only after the user confirms; never: left alone; advice: nothing to end.
enum class Tone { safe, caution, never, advice };

// A finding's tone: never when it has a never reason, caution when it has a caution, advice when its
// remedy ends nothing, safe otherwise.
Tone tone(const Finding& finding);

// How a view's background stands out: increased inside a selected row, where marks and numbers are
// drawn in the colour for text on amber.
enum class Prominence { standard, increased };

namespace Tones {
const QList<Tone>& allCases();
// "safe", "caution", "never", "advice".
QString rawValue(Tone tone);
// Exactly one of the four raw texts; any other text is no tone.
std::optional<Tone> fromRawValue(const QString& raw);
// "safe", "asks first", "left alone", "tip".
QString word(Tone tone);
QColor color(Tone tone, const QPalette& palette);
}
