/*
 * Probes a process id by opening it; a refusal such as access denied counts as not gone.
 */
#include "platform/process_probe.h"

#include <windows.h>

bool ProcessIsGone(uint32_t processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process != nullptr) {
    CloseHandle(process);
    return false;
  }
  return GetLastError() == ERROR_INVALID_PARAMETER;
}
