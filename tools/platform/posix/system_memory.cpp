/*
 * Reports physical memory, with 0 for unknown, and the process's limit from its control group.
 */
#include "tools/platform/system_memory.h"

#include <unistd.h>

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) {
    return 0;
  }
  const auto count = static_cast<uint64_t>(pages);
  const auto size = static_cast<uint64_t>(pageSize);
  // Dividing first detects overflow before multiplying; an oversized product becomes UINT64_MAX.
  return count > UINT64_MAX / size ? UINT64_MAX : count * size;
}

uint64_t ProcessMemoryLimit() { return ControlGroupMemoryLimit(); }
