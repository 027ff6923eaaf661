/*
 * Converts UTF-8 to and from paths and wide text; the two wide functions clear their output first
 * and leave it empty on failure, so no partial result escapes.
 */
#include "tools/platform/paths.h"

#include <cstdint>

#include "encoding/utf8.h"

namespace {

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool WideFromUtf8(std::string_view text, std::wstring& out) {
  out.clear();
  std::u16string units;
  if (!Utf8ToUtf16Strict(text, units)) {
    return false;
  }
  // One wchar_t per UTF-16 unit, so surrogate pairs stay pairs even where wchar_t is wider.
  out.assign(units.begin(), units.end());
  return true;
}

bool Utf8FromWide(std::wstring_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = static_cast<uint32_t>(text[i]);
    if (code > 0xFFFF || IsLowSurrogate(code) ||
        (IsHighSurrogate(code) && (i + 1 == text.size() || !IsLowSurrogate(static_cast<uint32_t>(text[i + 1]))))) {
      out.clear();
      return false;
    }
    if (IsHighSurrogate(code)) {
      // Taking the low half here also skips it: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(text[++i]) - 0xDC00);
    }
    AppendUtf8(out, code);
  }
  return true;
}
