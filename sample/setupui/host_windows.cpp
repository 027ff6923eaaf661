// Windows side of host.h.
#include <string>

#include "platform/win32.h"
#include "sample/setupui/host.h"

std::wstring CurrentDirectory() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) {
    return std::wstring();
  }
  std::wstring text(needed, L'\0');
  const DWORD length = GetCurrentDirectoryW(needed, text.data());
  // Success leaves out the terminator that needed counts: C:\a gives 5, then 4. A directory that
  // became longer between the calls gives an empty text, as failure does.
  text.resize(length < needed ? length : 0);
  return text;
}

std::wstring EnvironmentValue(const char* name) {
  std::wstring wideName;
  for (const char* p = name; *p != '\0'; ++p) {
    wideName.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  }
  const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) {
    return std::wstring();
  }
  std::wstring text(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), text.data(), needed);
  // A variable set to nothing gives needed 1 and then length 0, so it reads the same as an unset
  // one.
  text.resize(length < needed ? length : 0);
  return text;
}
