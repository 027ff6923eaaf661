#include "platform/process_probe.h"

#include <sys/types.h>
#include <cerrno>
#include <climits>
#include <csignal>

bool ProcessIsGone(uint32_t processId) {
  // 0 and ids past the range of pid_t would name process groups; they are never asked about.
  if (processId == 0 || processId > static_cast<uint32_t>(INT_MAX)) return false;
  return kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH;
}
