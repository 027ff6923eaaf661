// UTF-8 text written to a C stream as its bytes: the stub's lines on standard error, and the tools' text
// wherever it does not go to a Windows console (tools/platform/console_output.h). The same for both
// builds, inline in this header.
#pragma once

#include <cstdio>
#include <string_view>

// Writes the bytes of `utf8` to `stream` as they are. False when the write fails.
inline bool WriteUtf8Bytes(std::FILE* stream, std::string_view utf8) {
  return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
}
