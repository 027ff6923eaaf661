// Libraries that the Windows layer loads at run time, always from the system directory.
#pragma once

#include <windows.h>

// Loads the system library `name` (e.g. L"shell32.dll") from the system directory only, never from the
// program's folder or the current directory: LoadLibraryExW with LOAD_LIBRARY_SEARCH_SYSTEM32. Windows
// without that flag (Windows 7 before its security update) refuses it with ERROR_INVALID_PARAMETER; the
// library is then loaded by its full path in the system directory. Null on failure (GetLastError).
HMODULE LoadSystemLibrary(const wchar_t* name);

// The function `name` of `module` as a pointer of type Function; null when missing.
template <typename Function>
Function SystemFunction(HMODULE module, const char* name) {
  if (module == nullptr) {
    return nullptr;
  }
  // Through void(*)(): the one function pointer type that any other converts from without a warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
