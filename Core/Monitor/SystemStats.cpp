// The machine's figures for one sample, with the swap-out rate between samples.
#include "Core/Monitor/SystemStats.h"

#include <algorithm>

SystemStatsSampler::SystemStatsSampler(MachineStats machine, Clock clock)
    : machine_(std::move(machine))
    , clock_(Clocks::orSteady(std::move(clock)))
{
}

SystemStats SystemStatsSampler::sample()
{
    SystemStats stats;
    const std::optional<QList<MachineStats::SwapDevice>> devices = machine_.swapDevices();
    if (const std::optional<uint64_t> pages = machine_.swapOutPages(devices)) {
        const QDateTime now = clock_();
        // The first sample, a sample at the same date or after the clock was set back, and a
        // counter that went backwards (a reset) all read 0.
        if (lastSwapOut && *pages >= lastSwapOut->pages) {
            const qint64 millis = lastSwapOut->at.msecsTo(now);
            if (millis > 0)
                stats.swapOutBytesPerSec = double(*pages - lastSwapOut->pages) * double(MachineStats::pageSize()) / (double(millis) / 1000.0);
        }
        lastSwapOut = SwapOut{*pages, now};
    }
    if (const std::optional<MachineStats::Memory> memory = machine_.memory()) {
        if (memory->totalBytes > 0)
            stats.memoryFreePercent = int(static_cast<unsigned __int128>(std::min(memory->availableBytes, memory->totalBytes)) * 100 / memory->totalBytes);
        if (memory->swapTotalBytes > memory->swapFreeBytes)
            stats.swapUsedBytes = memory->swapTotalBytes - memory->swapFreeBytes;
    }
    // Swap in compressed memory (zram) is no spilling to disk: only disk-backed devices count.
    if (devices) {
        stats.swapUsedBytes = 0;
        for (const MachineStats::SwapDevice& device : *devices)
            if (!device.inMemory)
                stats.swapUsedBytes += device.usedBytes;
    }
    stats.diskFreeBytes = machine_.diskFreeBytes();
    stats.loadAverage = machine_.loadAverage();
    stats.cpuCount = machine_.onlineProcessors();
    stats.gpuPercent = machine_.gpuBusyPercent();
    return stats;
}
