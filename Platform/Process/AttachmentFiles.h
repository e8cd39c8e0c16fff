// What a process's folder under /proc tells of what it holds: its open files, its status lines.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>

#include <cstdint>
#include <optional>

namespace Attachments {

// A small file of a process's folder; empty when it cannot be read.
QByteArray readProcessFile(const QByteArray& folder, const char* name, qsizetype limit = 256 * 1024);
// The target of a symbolic link; empty when it cannot be read.
QByteArray link(const QByteArray& path);

// What the process's open files are: terminals' master sides, /dev/fuse, socket inodes (by what
// the socket's own kind says: unix, TCP, or either when it says nothing); hidden when the folder
// or the links in it cannot be read (a process that made itself undumpable).
struct OpenFiles {
    bool terminals = false;
    bool fuse = false;
    bool hidden = false;
    QSet<uint32_t> sockets;
    QSet<uint32_t> unix;
    QSet<uint32_t> tcp;
};
OpenFiles openFiles(const QByteArray& folder);

// The text after "Key:" on a line of a status file (never its first: that is the name's).
QByteArray statusValue(const QByteArray& status, const char* key);
// A hexadecimal mask of a status file ("SigIgn:\t0000000000001000"); 0 when absent.
uint64_t statusMask(const QByteArray& status, const char* key);
// The first number of a status line ("Uid:\t1000\t1000\t1000\t1000": the real uid).
std::optional<uint32_t> statusFirst(const QByteArray& status, const char* key);
// The parts of a NUL-separated text (a command line, an environment), the last NUL ending the last.
QList<QByteArray> nulSeparated(const QByteArray& bytes);

} // namespace Attachments
