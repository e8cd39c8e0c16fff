#pragma once

#include <cstdint>

// The central model; for now only what the rest of Core reads of it.
namespace Monitor {
// Installed memory in bytes, read once; 0 when it cannot be read.
uint64_t physicalRAM();
}
