/*
 * Converts between UTF-8 text and paths through char8_t strings, which std::filesystem reads as
 * UTF-8 everywhere.
 */
#include "tools/lfpack/paths.h"

std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
