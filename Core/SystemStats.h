#pragma once

#include <cstdint>

// One sample of the machine.
struct SystemStats {
    uint64_t swapUsedBytes = 0;
    double swapOutBytesPerSec = 0;
    int memoryFreePercent = 0;   // available memory, whole percent of installed memory, rounded down
    uint64_t diskFreeBytes = 0;  // free for ordinary use on "/"
    double loadAverage = 0;      // one minute
    int cpuCount = 0;
    int gpuPercent = -1;         // -1 when no graphics card reports one

    bool operator==(const SystemStats&) const = default;
};
