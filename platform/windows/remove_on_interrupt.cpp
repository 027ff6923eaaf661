#include "platform/remove_on_interrupt.h"

#include <windows.h>

#include <cstring>
#include <system_error>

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
  std::error_code ec;
  const std::wstring absolute = std::filesystem::absolute(path, ec).native();
  if (ec || absolute.size() >= sizeof(g_path) / sizeof(g_path[0])) {
    return;
  }
  std::memcpy(g_path, absolute.c_str(), (absolute.size() + 1) * sizeof(wchar_t));
  if (!g_installed) {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    g_installed = true;
  }
  InterlockedExchange(&g_armed, 1);
}

void ForgetRemoveOnInterrupt() { InterlockedExchange(&g_armed, 0); }
