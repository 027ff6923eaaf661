/*
 * Writes a line's bytes to stderr and flushes them at once.
 */
#include "stub/console.h"

#include <cstdio>

#include "platform/utf8_bytes.h"

void WriteStandardError(std::string_view line) {
  if (!line.empty()) {
    WriteUtf8Bytes(stderr, line);
  }
  std::fflush(stderr);
}
