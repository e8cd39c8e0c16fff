// The mount table: mountinfo's lines, read and taken apart.
#include "Platform/Files/MountTable.h"

#include "Platform/Files/SmallFile.h"

#include <QFile>

#include <fcntl.h>

namespace MountTable {

// A backslash counts as an escape only with three characters after it that read as an octal
// number: "\040" gives 4 * 8 = 32, a blank. Otherwise it is kept as it stands.
QByteArray unescaped(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        bool ok = false;
        const int value = field[i] == '\\' && i + 3 < field.size() ? field.mid(i + 1, 3).toInt(&ok, 8) : 0;
        if (ok) {
            out.append(char(value));
            // With the loop's own step this passes all four characters of the escape.
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return out;
}

QList<Mount> parse(const QByteArray& mountinfo)
{
    // "36 25 0:31 / /home/me/.cache/pip/docs rw,relatime shared:9 - tmpfs tmpfs rw"
    QList<Mount> out;
    for (const QByteArray& line : mountinfo.split('\n')) {
        // The number of fields before the dash varies, so type and source are found from the dash,
        // not by index.
        const qsizetype dash = line.indexOf(" - ");
        const QList<QByteArray> before = (dash < 0 ? line : line.left(dash)).split(' ');
        if (before.size() < 5)
            continue;
        Mount mount;
        // Undone only after the split: a blank in a path would otherwise break the field in two.
        mount.point = unescaped(before[4]);
        if (dash >= 0) {
            const QList<QByteArray> after = line.mid(dash + 3).split(' ');
            mount.type = after.value(0);
            mount.source = unescaped(after.value(1));
        }
        out.append(mount);
    }
    return out;
}

std::optional<QList<Mount>> read(const QString& path)
{
    // A table cut short could leave out the very mount a caller asks about.
    QByteArray text;
    bool cut = false;
    // A short read does not end the table, so only an empty one is taken as its end.
    if (!SmallFile::read(AT_FDCWD, QFile::encodeName(path).constData(), text, SmallFile::End::emptyRead, maxBytes, cut)
        || cut)
        return std::nullopt;
    return parse(text);
}

QByteArray firstAtOrBelow(const QList<Mount>& mounts, const QByteArray& real)
{
    // The closing slash keeps "/home/me" from matching "/home/me2"; "/" has one already.
    const QByteArray below = real.endsWith('/') ? real : real + '/';
    for (const Mount& mount : mounts)
        if (mount.point == real || mount.point.startsWith(below))
            return mount.point;
    return {};
}

bool isMountRoot(const struct statx& st)
{
    // The mask tells whether the attribute is reported at all; where it is not, the answer is
    // false.
    return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

} // namespace MountTable
