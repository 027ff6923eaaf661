// Test helper: holds a file open without delete sharing for a while, then ends.
//
//   hold_file <file> <milliseconds> [<ready marker>]
//
// Opens <file> for reading with read sharing only (on Windows no other process can delete or rename it
// meanwhile; the POSIX layer ignores share modes), creates <ready marker> when one is named, waits the
// given time and closes the file. "-" as the file holds nothing. Exit code 0, or 1 when the file or
// the marker cannot be made or the arguments are wrong.
#include <cwchar>
#include <string>

#include "platform/win32.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr || count < 3) return 1;
  const std::wstring file = argv[1];
  const auto milliseconds = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  const std::wstring marker = count > 3 ? std::wstring(argv[3]) : std::wstring();
  LocalFree(static_cast<HLOCAL>(argv));

  HANDLE held = INVALID_HANDLE_VALUE;
  if (file != L"-") {
    held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
  }
  if (!marker.empty()) {
    HANDLE ready =
        CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(ready);
  }
  Sleep(milliseconds);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return 0;
}
