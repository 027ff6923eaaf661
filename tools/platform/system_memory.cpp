/*
 * Takes the smaller of two memory figures, where 0 means unknown and must not win.
 */
#include "tools/platform/system_memory.h"

#include <algorithm>

uint64_t UsableMemoryBytes() {
  const uint64_t physical = PhysicalMemoryBytes();
  const uint64_t limit = ProcessMemoryLimit();
  return physical == 0 ? limit : limit == 0 ? physical : std::min(physical, limit);
}
