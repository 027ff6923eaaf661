// Text helpers: UTF-8 and wide text, human-readable sizes, bounded formatting into fixed arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/format.h"

// The lenient conversion: UTF-8 bytes (zero bytes included) to UTF-16 through the platform's converter.
// Invalid sequences become U+FFFD; an empty text, or a text the converter refuses, gives an empty result.
// Input that must be refused when it is not UTF-8 goes through Utf8ToUtf16Strict (encoding/utf8.h).
std::wstring Utf8ToWide(const std::string& text);

// The UTF-8 form of `text` (UTF-16 units), up to its first zero unit (as a %ls conversion would end
// it); unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// "%llu B" below 1 KB, then "%.0f KB", "%.1f MB", "%.2f GB" (units are powers of 1024).
std::wstring FormatSize(uint64_t bytes);

// printf-style formatting into a caller's array of N wide characters, always zero-terminated.
// Returns the length written, or -1 when the runtime's formatting fails. A text that does not fit is a
// programming error: the array is left empty and the process ends with the runtime's invalid-parameter
// failure. %lu takes unsigned long (cast DWORD values), %llu takes unsigned long long.
template <size_t N, class... Args>
int FormatFixed(wchar_t (&array)[N], const wchar_t* format, Args... args) {
  static_assert(N > 0, "FormatFixed needs room for the terminator");
  const int result = FormatWide(array, N, format, args...);
  if (result == kFormatWideTooLong) {
    array[0] = L'\0';
    RaiseInvalidParameter();
  }
  if (result < 0) {
    array[0] = L'\0';
    return -1;
  }
  return result;
}
