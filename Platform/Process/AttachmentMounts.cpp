// The FUSE mounts of a mount table, and which of them a server serves.
#include "Platform/Process/AttachmentMounts.h"

#include "Platform/Files/MountTable.h"

#include <QDir>
#include <QFile>

namespace Attachments {

QList<FuseMount> fuseMounts(const QByteArray& mountinfo)
{
    QList<FuseMount> out;
    for (const QByteArray& line : mountinfo.split('\n')) {
        const QList<MountTable::Mount> parsed = MountTable::parse(line);
        if (parsed.size() != 1)
            continue;
        const MountTable::Mount& m = parsed.first();
        if (m.type != "fuse" && m.type != "fuseblk" && !m.type.startsWith("fuse."))
            continue;
        FuseMount fuse{m.point, m.type.startsWith("fuse.") ? m.type.mid(5) : QByteArray(), m.source, std::nullopt};
        // The super options follow the type and the source after the separator.
        const qsizetype separator = line.indexOf(" - ");
        const QList<QByteArray> tail = separator < 0 ? QList<QByteArray>() : line.mid(separator + 3).split(' ');
        if (tail.size() >= 3)
            for (const QByteArray& option : tail.at(2).split(','))
                if (option.startsWith("user_id=")) {
                    bool number = false;
                    const uint32_t user = option.mid(8).toUInt(&number);
                    if (number)
                        fuse.user = user;
                }
        out.append(fuse);
    }
    return out;
}

namespace {

// Whether the mount table names the program as the mount's server: its type's subtype or its
// source names the program or its executable's path (an AppImage mounts itself under its file's
// name).
bool namesProgram(const FuseMount& m, const QByteArray& program, const QByteArray& executable)
{
    return (!program.isEmpty() && (m.subtype == program || m.source == program))
        || (!executable.isEmpty() && m.source == executable);
}

} // namespace

QByteArray servedMount(const QList<FuseMount>& mounts, const QList<QByteArray>& arguments, const QByteArray& program,
                       const QByteArray& workingFolder, const QByteArray& executable)
{
    auto clean = [](const QByteArray& path) { return QFile::encodeName(QDir::cleanPath(QFile::decodeName(path))); };
    QSet<QByteArray> given;
    for (const QByteArray& argument : arguments.mid(1)) {
        if (argument.isEmpty())
            continue;
        if (argument.startsWith('/'))
            given.insert(clean(argument));
        else if (!workingFolder.isEmpty())
            given.insert(clean(workingFolder + '/' + argument));
    }
    for (const FuseMount& m : mounts)
        if (given.contains(clean(m.point)))
            return m.point;
    QList<QByteArray> named;
    for (const FuseMount& m : mounts)
        if (namesProgram(m, program, executable))
            named.append(m.point);
    if (named.size() == 1)
        return named.first();
    return mounts.size() == 1 ? mounts.first().point : QByteArray();
}

} // namespace Attachments
