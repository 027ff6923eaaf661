/*
 * Limits the process's default DLL search to System32 where kernel32 offers the call for it, and
 * otherwise falls back to SetDllDirectoryW.
 */
#include "platform/dll_search.h"

#include "platform/windows/system_library.h"

void RestrictDllSearch() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const auto setDefault =
      SystemFunction<SetDefaultDllDirectoriesFunction>(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
  if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    return;
  }
  SetDllDirectoryW(L"");
}
