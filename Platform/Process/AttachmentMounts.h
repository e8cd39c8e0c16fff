// The FUSE mounts of a mount table, and which of them a server serves.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

namespace Attachments {

// One line of a mount table as the FUSE test reads it.
struct FuseMount {
    QByteArray point;
    QByteArray subtype;   // "sshfs" of "fuse.sshfs"; empty for a plain "fuse" or "fuseblk"
    QByteArray source;    // the mount's source field ("me@host:/srv", "s3fs")
    std::optional<uint32_t> user;   // the user it is mounted for (user_id=); none when not said

    bool operator==(const FuseMount&) const = default;
};
// The FUSE mounts of a mountinfo text, in its order.
QList<FuseMount> fuseMounts(const QByteArray& mountinfo);
// Which of the mounts a server serves, by what it was started with: the one whose point is among
// its arguments (a relative one taken from its working folder), else the one named by its
// program (subtype or source: its executable's name or path), else the only one; empty when none
// or several fit. The caller passes only the mounts of the server's user.
QByteArray servedMount(const QList<FuseMount>& mounts, const QList<QByteArray>& arguments, const QByteArray& program,
                       const QByteArray& workingFolder, const QByteArray& executable = {});

} // namespace Attachments
