// Small files read whole with plain system calls: the /proc and /sys figures read every sample.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace SmallFile {

// How a read tells the end. Most /proc files (a process's stat, status, statm, cmdline; meminfo,
// loadavg) hand over all they have at once, so a read that fills less than the room given has
// reached it; files the kernel writes record by record (vmstat, swaps) do not, and only an empty
// read ends them.
enum class End { shortRead, emptyRead };

// Reads the whole file into buffer, keeping its storage; false when it cannot be opened or read.
// A relative path is taken from the open folder `at`.
bool read(int at, const char* path, QByteArray& buffer, End end = End::emptyRead);
bool read(const char* path, QByteArray& buffer, End end = End::emptyRead);
// The whole file; nothing when it cannot be opened or read.
std::optional<QByteArray> read(const QString& path);

} // namespace SmallFile
