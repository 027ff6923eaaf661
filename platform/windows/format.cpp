// Bounded wide formatting over mingw-w64's own printf (not the system C runtime's, whose rounding of
// fixed-point output differs between Windows versions).
#include "platform/format.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

int FormatWideV(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
  if (count == 0) {
    return kFormatWideTooLong;
  }
  const int needed = __mingw_vsnwprintf(buffer, count, format, args);
  if (needed < 0) {
    buffer[0] = L'\0';
    return -1;
  }
  if (static_cast<size_t>(needed) >= count) {
    buffer[0] = L'\0';
    return kFormatWideTooLong;
  }
  return needed;
}

int FormatWide(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatWideV(buffer, count, format, args);
  va_end(args);
  return result;
}

void RaiseInvalidParameter() {
  // A handler installed with _set_invalid_parameter_handler gets the failure first; without one (the
  // program installs none) the process ends, as the runtime's default handler ends it.
  const _invalid_parameter_handler handler = _get_invalid_parameter_handler();
  if (handler != nullptr) {
    handler(nullptr, nullptr, nullptr, 0, 0);
  }
  std::abort();
}
