#include "tools/platform/remove_on_interrupt.h"

#include <windows.h>

namespace {

wchar_t g_path[32768];
volatile LONG g_armed = 0;
bool g_installed = false;

// Runs on a thread of its own; FALSE hands the event on to the default handler, which ends the process.
BOOL WINAPI OnConsoleEvent(DWORD) {
  if (InterlockedCompareExchange(&g_armed, 0, 0) != 0) {
    DeleteFileW(g_path);
  }
  return FALSE;
}

}  // namespace

void RemoveOnInterrupt(const std::filesystem::path& path) {
  InterlockedExchange(&g_armed, 0);
  const DWORD length = GetFullPathNameW(path.c_str(), sizeof(g_path) / sizeof(g_path[0]), g_path, nullptr);
  if (length == 0 || length >= sizeof(g_path) / sizeof(g_path[0])) {
    return;
  }
  if (!g_installed) {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    g_installed = true;
  }
  InterlockedExchange(&g_armed, 1);
}

void ForgetRemoveOnInterrupt() { InterlockedExchange(&g_armed, 0); }
