// The machine's figures for one sample, with the swap-out rate between samples.
#pragma once

#include "Core/Base/Clock.h"
#include "Platform/Process/MachineStats.h"

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <optional>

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

// Reads the machine's figures once per sample and remembers the swap-out counter to turn it into
// a rate. One task at a time.
class SystemStatsSampler {
public:

    // The live machine and the steady clock (rates are measured over real time, whatever is done to
    // the wall clock) unless a test passes its own.
    explicit SystemStatsSampler(MachineStats machine = MachineStats(), Clock clock = {});

    // Never fails: a figure that cannot be read stays 0 (the graphics figure -1).
    SystemStats sample();

private:
    struct SwapOut {
        uint64_t pages = 0;
        QDateTime at;
    };

    MachineStats machine_;
    Clock clock_;
    std::optional<SwapOut> lastSwapOut;
};
