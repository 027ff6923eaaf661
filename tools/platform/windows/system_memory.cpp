#include "tools/platform/system_memory.h"

#include <windows.h>

uint64_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (GlobalMemoryStatusEx(&status) == 0) {
    return 0;
  }
  return status.ullTotalPhys;
}
