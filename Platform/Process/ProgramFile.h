// Which program file a process runs: the file itself (device and inode), and for a copy of it, its
// build.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace ProgramFile {

// A program file as the kernel and its ELF notes tell it.
struct Identity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    QByteArray buildId;   // the GNU build id; empty when the file carries none

    bool operator==(const Identity&) const = default;
};

// The file at path, links followed (/proc/PID/exe names the file a process runs, even one deleted
// since); nothing when it cannot be read.
std::optional<Identity> of(const QByteArray& path);
// Whether the file at path is the program `program`: the same file (renamed or linked), or a copy of
// the same build (the same size and build id). Its build id is read only for a file of that size.
bool isProgram(const QByteArray& path, const Identity& program);
// The GNU build id of an ELF file open as fd; empty when it has none or is no ELF file.
QByteArray buildId(int fd);

} // namespace ProgramFile
