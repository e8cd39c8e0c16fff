// Locale-free decimal text of a number.
#pragma once

#include <QString>

// Locale-free "%.1f": one decimal, rounded to nearest on the exact binary value (ties of exact
// halves to even, as the C library does), a full stop, no grouping. Qt sets the C locale from the
// environment, so snprintf would write a decimal comma in some locales.
namespace Decimal {
QString fixed1(double value);
QString fixed(double value, int decimals);
}
