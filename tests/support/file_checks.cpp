/*
 * Answers from file attributes, whole-file reads and environment variables, turning failures into
 * plain values a test can compare.
 */
#include "tests/support/file_checks.h"

#include <cstdlib>

#include "platform/win32.h"
#include "tests/support/package_builder.h"

namespace lftest {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string ReadText(const std::wstring& path) {
  Bytes bytes;
  if (!ReadFileBytes(path, bytes)) return "<unreadable>";
  return ToString(bytes);
}

std::wstring FixtureDir(const char* variable) {
  const char* value = std::getenv(variable);
  return value == nullptr ? std::wstring() : Wide(value);
}

}  // namespace lftest
