#include "stub/console.h"

#include <cstdio>

#include "platform/console_output.h"

void WriteStandardError(std::string_view line) {
  if (!line.empty()) {
    WriteUtf8Bytes(stderr, line);
  }
  std::fflush(stderr);
}
