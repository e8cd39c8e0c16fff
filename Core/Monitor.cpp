#include "Core/Monitor.h"

#include "Platform/MachineStats.h"

namespace Monitor {

uint64_t physicalRAM()
{
    static const uint64_t bytes = MachineStats().memTotalBytes();
    return bytes;
}

} // namespace Monitor
