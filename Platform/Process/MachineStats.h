// Machine-wide figures from /proc, /sys and the root file system.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

#include <sys/statvfs.h>

// The machine-wide figures Linux gives under /proc and /sys and for the file system that holds the
// user's home folder. The folders are injectable so tests read fixture trees.
class MachineStats {
public:
    // An empty disk path is the home folder, read at each call.
    explicit MachineStats(QString procRoot = QStringLiteral("/proc"), QString sysRoot = QStringLiteral("/sys"),
                          QString diskPath = {});

    // One line of /proc/swaps.
    struct SwapDevice {
        QString name;            // "/dev/zram0", "/swapfile" …
        bool inMemory = false;   // a compressed RAM disk (zram): swapping to it writes no disk
        uint64_t usedBytes = 0;

        bool operator==(const SwapDevice&) const = default;
    };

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
    // The swap devices of /proc/swaps; nothing when it cannot be read.
    std::optional<QList<SwapDevice>> swapDevices() const;
    // Pages swapped out to disk since boot: pswpout of /proc/vmstat less the pages written to the
    // in-memory devices (their block statistics), and 0 when every swap device is in memory;
    // nothing when pswpout is unreadable.
    std::optional<uint64_t> swapOutPages() const;
    // The same, with the swap devices already read (nothing: /proc/swaps could not be read).
    std::optional<uint64_t> swapOutPages(const std::optional<QList<SwapDevice>>& devices) const;
    static uint64_t pageSize();
    // f_bavail × f_frsize of the disk path's file system (the home folder's, else the root's when
    // the home folder cannot be read); 0 when statvfs fails.
    uint64_t diskFreeBytes() const;
    // f_blocks × f_frsize of the same file system: its whole size; 0 when statvfs fails.
    uint64_t diskCapacityBytes() const;
    // The one-minute figure of /proc/loadavg (what getloadavg reads); 0 when unreadable.
    double loadAverage() const;
    // The processors listed in /sys/devices/system/cpu/online; the C library's count when the file
    // cannot be read.
    int onlineProcessors() const;
    // The first card (by number) whose device/gpu_busy_percent holds an integer; -1 when none does.
    // A card whose device is runtime-suspended reads 0 without being read, so it is not woken.
    int gpuBusyPercent() const;

private:
    // The disk path's file system (the home folder's, else the root's).
    std::optional<struct statvfs> diskFileSystem() const;

    QString procRoot_;
    QString sysRoot_;
    QString diskPath_;
};
