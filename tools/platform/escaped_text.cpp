#include "tools/platform/escaped_text.h"

#include <cstdint>

#include "encoding/utf8.h"

namespace {

// The escaping of EscapedText, with the named escapes of a backslash, tab, line feed and carriage return
// or (`named` false) with a backslash kept and the others as \xNN.
std::string Escaped(const std::string& text, bool named) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    const size_t used = DecodeUtf8Sequence(bytes + i, text.size() - i, code);
    if (named && used == 1 && (code == '\\' || code == '\t' || code == '\n' || code == '\r')) {
      shown += code == '\\' ? "\\\\" : code == '\t' ? "\\t" : code == '\n' ? "\\n" : "\\r";
      ++i;
      continue;
    }
    if (used == 0 || code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      // Every byte of it: one for an invalid byte, C0 or DEL, both of a C1 control's UTF-8 form.
      for (const size_t end = i + (used == 0 ? 1 : used); i < end; ++i) {
        shown += std::string("\\x") + kHex[bytes[i] >> 4] + kHex[bytes[i] & 15];
      }
      continue;
    }
    shown.append(text, i, used);
    i += used;
  }
  return shown;
}

}  // namespace

std::string EscapedText(const std::string& text) { return Escaped(text, true); }

std::string EscapedControls(const std::string& text) { return Escaped(text, false); }

std::string ShownPath(const std::string& path) { return "\"" + EscapedText(path) + "\""; }
