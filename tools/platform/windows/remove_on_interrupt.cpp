#include "tools/platform/remove_on_interrupt.h"

#include <windows.h>

#include <string>

#include "fsutil/remove_tree.h"

namespace {

wchar_t g_path[32768];
volatile LONG g_armed = 0;
wchar_t g_folder[32768];
volatile LONG g_folderArmed = 0;
HANDLE g_group = nullptr;
bool g_installed = false;
// Held by the handler while it uses the program's handle, and by ForgetEndOnInterrupt, so that the handle
// is never closed while the handler still uses it.
SRWLOCK g_groupLock = SRWLOCK_INIT;

// Ends the job's processes (or the process, a handle that is no job) and waits, at most 5 seconds, until
// none is left, so that the files they held open can be deleted.
void EndGroup(HANDLE group) {
  if (TerminateJobObject(group, 1)) {
    for (int i = 0; i < 500; ++i) {
      JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
      if (!QueryInformationJobObject(group, JobObjectBasicAccountingInformation, &accounting, sizeof(accounting),
                                     nullptr) ||
          accounting.ActiveProcesses == 0) {
        return;
      }
      Sleep(10);
    }
    return;
  }
  TerminateProcess(group, 1);
  WaitForSingleObject(group, 5000);
}

// Runs on a thread of its own; FALSE hands the event on to the default handler, which ends the process.
BOOL WINAPI OnConsoleEvent(DWORD) {
  AcquireSRWLockExclusive(&g_groupLock);
  if (g_group != nullptr) {
    EndGroup(g_group);
    g_group = nullptr;
  }
  ReleaseSRWLockExclusive(&g_groupLock);
  if (InterlockedCompareExchange(&g_armed, 0, 0) != 0) {
    DeleteFileW(g_path);
  }
  if (InterlockedExchange(&g_folderArmed, 0) != 0) {
    RemoveTree(g_folder);
  }
  return FALSE;
}

void InstallHandler() {
  if (!g_installed) {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    g_installed = true;
  }
}

// The full path of `path` in `out` (of `size` units); false when it does not fit.
bool FullPath(const std::filesystem::path& path, wchar_t* out, DWORD size) {
  const DWORD length = GetFullPathNameW(path.c_str(), size, out, nullptr);
  return length != 0 && length < size;
}

}  // namespace

void RemoveOnInterrupt(const std::filesystem::path& path) {
  InterlockedExchange(&g_armed, 0);
  if (!FullPath(path, g_path, sizeof(g_path) / sizeof(g_path[0]))) {
    return;
  }
  InstallHandler();
  InterlockedExchange(&g_armed, 1);
}

void ForgetRemoveOnInterrupt() { InterlockedExchange(&g_armed, 0); }

void RemoveFolderOnInterrupt(const std::filesystem::path& path) {
  InterlockedExchange(&g_folderArmed, 0);
  if (!FullPath(path, g_folder, sizeof(g_folder) / sizeof(g_folder[0]))) {
    return;
  }
  InstallHandler();
  InterlockedExchange(&g_folderArmed, 1);
}

void ForgetRemoveFolderOnInterrupt() { InterlockedExchange(&g_folderArmed, 0); }

void EndOnInterrupt(uintptr_t group) {
  InstallHandler();
  AcquireSRWLockExclusive(&g_groupLock);
  g_group = reinterpret_cast<HANDLE>(group);
  ReleaseSRWLockExclusive(&g_groupLock);
}

void ForgetEndOnInterrupt() {
  AcquireSRWLockExclusive(&g_groupLock);
  g_group = nullptr;
  ReleaseSRWLockExclusive(&g_groupLock);
}
