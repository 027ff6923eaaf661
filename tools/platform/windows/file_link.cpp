/*
 * Judges the name itself, not its target; a failed query counts as no link.
 */
#include "tools/platform/file_link.h"

#include <windows.h>

bool IsLink(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
