#include "stub/console.h"

#include <cstdio>
#include <cwchar>

#include "platform/win32.h"

std::string WideToUtf8(std::wstring_view text) {
  // Like a %ls conversion, the text ends at its first zero unit.
  const size_t end = text.find(L'\0');
  if (end != std::wstring_view::npos) {
    text = text.substr(0, end);
  }
  if (text.empty()) {
    return std::string();
  }
  const int units = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) {
    return std::string();
  }
  std::string result(static_cast<size_t>(needed), '\0');
  const int written =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), units, result.data(), needed, nullptr, nullptr);
  result.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return result;
}

void WriteStandardError(std::string_view line) {
  if (!line.empty()) {
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  std::fflush(stderr);
}
