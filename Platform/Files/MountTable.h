// The mount table: which file systems are mounted where.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include <sys/stat.h>

namespace MountTable {

// One line of a mountinfo file.
struct Mount {
    QByteArray point;   // where it is mounted, escapes undone
    QByteArray type;    // the file system's type ("tmpfs", "cgroup2", "fuse.sshfs")
    QByteArray source;  // the mount's source ("/dev/sda1", "me@host:/srv"), escapes undone

    bool operator==(const Mount&) const = default;
};

// The mounts of a mountinfo text in its order; a line with fewer than five fields is skipped.
QList<Mount> parse(const QByteArray& mountinfo);
// mountinfo's octal escapes (\040 for a blank) undone.
QByteArray unescaped(const QByteArray& field);
// The most read() takes: the kernel allows 100,000 mounts in a namespace (fs.mount-max), a few
// hundred bytes a line.
inline constexpr qsizetype maxBytes = 64 * 1024 * 1024;
// The whole mount table of this process; nothing when it cannot be read whole.
std::optional<QList<Mount>> read(const QString& path = QStringLiteral("/proc/self/mountinfo"));
// The first mount point at or below a real path; empty when none.
QByteArray firstAtOrBelow(const QList<Mount>& mounts, const QByteArray& real);
// Whether the kernel says an entry is the root of a mount, bind mounts included.
bool isMountRoot(const struct statx& st);

} // namespace MountTable
