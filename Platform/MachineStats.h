// Machine-wide figures from /proc, /sys and the root file system.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The machine-wide figures Linux gives under /proc and /sys and for the root file system. The
// folders are injectable so tests read fixture trees.
class MachineStats {
public:
    explicit MachineStats(QString procRoot = QStringLiteral("/proc"), QString sysRoot = QStringLiteral("/sys"),
                          QString diskPath = QStringLiteral("/"));

    // The figures of /proc/meminfo, in bytes; a line that is missing reads 0.
    struct Memory {
        uint64_t totalBytes = 0;
        uint64_t availableBytes = 0;
        uint64_t swapTotalBytes = 0;
        uint64_t swapFreeBytes = 0;

        bool operator==(const Memory&) const = default;
    };

    // MemTotal of /proc/meminfo in bytes; 0 when unreadable.
    uint64_t memTotalBytes() const;
    // Nothing when /proc/meminfo cannot be read.
    std::optional<Memory> memory() const;
    // pswpout of /proc/vmstat: pages swapped out since boot; nothing when unreadable.
    std::optional<uint64_t> swapOutPages() const;
    static uint64_t pageSize();
    // f_bavail × f_frsize of the disk path's file system; 0 when statvfs fails.
    uint64_t diskFreeBytes() const;
    // The one-minute figure of /proc/loadavg (what getloadavg reads); 0 when unreadable.
    double loadAverage() const;
    // The processors listed in /sys/devices/system/cpu/online; the C library's count when the file
    // cannot be read.
    int onlineProcessors() const;
    // The first card (by number) whose device/gpu_busy_percent holds an integer; -1 when none does.
    int gpuBusyPercent() const;

private:
    QString procRoot_;
    QString sysRoot_;
    QString diskPath_;
};
