// Bounded wide formatting over the C library's vswprintf.
#include "platform/format.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>

int FormatWideV(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
  if (count == 0) {
    return kFormatWideTooLong;
  }
  errno = 0;
  const int written = std::vswprintf(buffer, count, format, args);
  if (written >= 0) {
    return written;
  }
  // vswprintf gives -1 both for a text that does not fit and for a conversion failure; only the
  // failure sets errno (EILSEQ, EINVAL, EOVERFLOW).
  const bool failed = errno != 0;
  buffer[0] = L'\0';
  return failed ? -1 : kFormatWideTooLong;
}

void RaiseInvalidParameter() { std::abort(); }
