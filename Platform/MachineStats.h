#pragma once

#include <QString>

#include <cstdint>

// The machine-wide figures Linux gives under /proc and /sys. The folders are injectable so tests
// read fixture trees.
class MachineStats {
public:
    explicit MachineStats(QString procRoot = QStringLiteral("/proc"), QString sysRoot = QStringLiteral("/sys"));

    // MemTotal of /proc/meminfo in bytes; 0 when unreadable.
    uint64_t memTotalBytes() const;

private:
    QString procRoot_;
    QString sysRoot_;
};
