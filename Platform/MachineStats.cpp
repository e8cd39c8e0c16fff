/*
 * Looks for the MemTotal figure in meminfo under the proc folder given at construction.
 */
#include "Platform/MachineStats.h"

#include <QFile>

MachineStats::MachineStats(QString procRoot, QString sysRoot)
    : procRoot_(std::move(procRoot))
    , sysRoot_(std::move(sysRoot))
{
}

uint64_t MachineStats::memTotalBytes() const
{
    QFile file(procRoot_ + QStringLiteral("/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.startsWith("MemTotal:")) {
            bool ok = false;
            // Nine characters are "MemTotal:"; from "  2048 kB" the first word left is "2048",
            // giving 2097152 bytes.
            const uint64_t kib = line.mid(9).trimmed().split(' ').value(0).toULongLong(&ok);
            return ok ? kib * 1024 : 0;
        }
    }
    return 0;
}
