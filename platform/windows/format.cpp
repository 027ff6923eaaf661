// Bounded wide formatting over the system C runtime's _vsnwprintf (msvcrt). The program's own texts take
// integers and wide strings only (%lu, %ls); sizes are written without floating-point conversions
// (fsutil/text.h FormatSize), so nothing here needs a printf of mingw-w64's own.
#include "platform/format.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

int FormatWideV(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
  if (count == 0) {
    return kFormatWideTooLong;
  }
  errno = 0;
  const int written = _vsnwprintf(buffer, count, format, args);
  if (written >= 0 && static_cast<size_t>(written) < count) {
    return written;
  }
  // _vsnwprintf gives -1 both for a text longer than the buffer and for a conversion failure, and the
  // length itself, without a terminator, for a text that fills the buffer exactly; only the failure sets
  // errno.
  const bool failed = written < 0 && errno != 0;
  buffer[0] = L'\0';
  return failed ? -1 : kFormatWideTooLong;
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
