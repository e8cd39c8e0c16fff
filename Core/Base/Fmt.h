// Amounts of memory, counts and durations as text.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// Amounts of memory, counts and durations as text. An amount that can be given back reads in GB
// of 1000 MiB with one decimal; the size of a device (the installed memory, a disk's capacity) in
// whole GB of 2^30 bytes; MB is always MiB.
namespace Fmt {
int64_t mbValue(uint64_t bytes);
// Whole MiB in the user's locale, a no-break space and "MB".
QString mb(uint64_t bytes);
// MiB / 1000 with one decimal, no unit, never a decimal comma.
QString gb(uint64_t bytes);
// Number and unit apart: below 1000 MiB whole MB, else gb() and "GB".
std::array<QString, 2> amount(uint64_t bytes);
// Whole GB of 2^30 bytes and " GB".
QString ram(uint64_t bytes);
QString plural(int64_t count, const QString& word, const std::optional<QString>& pluralWord = std::nullopt);
// Minutes under an hour, hours under 48 hours, then days.
QString age(double seconds);
// The first `characters` characters as the user perceives them (grapheme clusters), never a broken
// one; the whole text when it is not longer.
QString prefix(const QString& text, qsizetype characters);
// A name, command or path as it is, for the user to read: on one line, each control character as
// its visible picture (U+2400 block: "\n" reads "␊", DEL "␡"), and each character that would
// reorder or hide what is drawn (C1 controls, the bidirectional marks, embeddings, overrides and
// isolates, the line and paragraph separators) escaped as "\u" and four hex digits, as a terminal
// shows it: U+202E + "verim" reads "\u202Everim", never "mirev". Anything else stays.
QString visible(const QString& text);
}
