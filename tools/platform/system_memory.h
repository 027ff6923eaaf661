// The physical memory of the machine, for tools that size their work to it (lfpack lowers its thread
// count so that the encoder's memory stays within a share of it).
#pragma once

#include <cstdint>

// The machine's physical memory in bytes; 0 when the system does not tell.
uint64_t PhysicalMemoryBytes();
