#include "platform/win32.h"
#include "platform/windows/system_library.h"

// shell32.dll is taken from the system directory when the first command line is split, not imported:
// the libraries an imported shell32 pulls in would be looked for beside the program before the entry
// point could restrict the search.
LPWSTR* LfCommandLineToArgvW(LPCWSTR commandLine, int* numArgs) {
  using Split = LPWSTR*(WINAPI*)(LPCWSTR, int*);
  static const Split split = SystemFunction<Split>(LoadSystemLibrary(L"shell32.dll"), "CommandLineToArgvW");
  if (split == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return split(commandLine, numArgs);
}
