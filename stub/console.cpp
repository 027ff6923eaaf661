#include "stub/console.h"

#include <cstdio>

void WriteStandardError(std::string_view line) {
  if (!line.empty()) {
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  std::fflush(stderr);
}
