// What both builds' formatting does alike: the variadic form over each build's FormatWideV.
#include "platform/format.h"

int FormatWide(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatWideV(buffer, count, format, args);
  va_end(args);
  return result;
}
