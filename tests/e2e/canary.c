/* A stand-in for a system library, planted where a program must not load libraries from (beside the
 * program, in its current directory). Copied under the names of the system's libraries; when a process
 * loads it, it leaves a marker file beside itself, "<its own path>.loaded", holding the path of the
 * process's program. It does nothing else, so that a process that loads it goes on as far as it can. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH) {
    return TRUE;
  }
  WCHAR self[MAX_PATH + 16];
  DWORD length = GetModuleFileNameW(instance, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return TRUE;
  }
  lstrcatW(self, L".loaded");
  WCHAR program[MAX_PATH];
  DWORD programLength = GetModuleFileNameW(NULL, program, MAX_PATH);
  HANDLE marker = CreateFileW(self, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (marker != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(marker, program, programLength * sizeof(WCHAR), &written, NULL);
    CloseHandle(marker);
  }
  return TRUE;
}
