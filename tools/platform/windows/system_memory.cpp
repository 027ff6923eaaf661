#include "tools/platform/system_memory.h"

#include <windows.h>

#include <algorithm>

uint64_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (GlobalMemoryStatusEx(&status) == 0) {
    return 0;
  }
  return status.ullTotalPhys;
}

// The job object the process runs in (the one nearest to it when jobs are nested): its limit on each
// process's committed memory, and on the whole job's, whichever is set and smaller.
uint64_t ProcessMemoryLimit() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &info, sizeof(info), nullptr) == 0) {
    return 0;  // not in a job
  }
  const DWORD flags = info.BasicLimitInformation.LimitFlags;
  uint64_t limit = 0;
  if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0 && info.ProcessMemoryLimit != 0) {
    limit = info.ProcessMemoryLimit;
  }
  if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0 && info.JobMemoryLimit != 0) {
    limit = limit == 0 ? info.JobMemoryLimit : std::min<uint64_t>(limit, info.JobMemoryLimit);
  }
  return limit;
}
