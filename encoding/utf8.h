// The strict UTF-8 decoder: shortest-form sequences of Unicode scalar values only (no surrogates, nothing
// above U+10FFFF). The builder refuses input that fails it; the POSIX layer maps the bytes it refuses to
// escape units. The lenient conversion, where bad bytes become U+FFFD, is the platform's
// (MultiByteToWideChar without the strict flag, reached through Utf8ToWide in fsutil/text.h). Beside it,
// the encoding of one scalar value as UTF-16 units and as UTF-8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Decodes the sequence that starts at `p` (`n` > 0 bytes left). Returns the number of bytes it takes
// with the code point in `code`, or 0 when the bytes are no valid sequence.
inline size_t DecodeUtf8Sequence(const uint8_t* p, size_t n, uint32_t& code) {
  const uint8_t lead = p[0];
  size_t extra = 0;
  uint32_t minimum = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, code = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, code = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, code = lead & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  if (extra >= n) {
    return 0;
  }
  for (size_t k = 1; k <= extra; ++k) {
    if ((p[k] & 0xC0u) != 0x80u) {
      return 0;
    }
    code = (code << 6) | (p[k] & 0x3Fu);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return extra + 1;
}

// Appends the UTF-16 form of the scalar value `code` (a surrogate pair above U+FFFF).
template <class WideString>
void AppendUtf16(WideString& out, uint32_t code) {
  using Unit = typename WideString::value_type;
  if (code >= 0x10000) {
    out += static_cast<Unit>(0xD800 + ((code - 0x10000) >> 10));
    out += static_cast<Unit>(0xDC00 + ((code - 0x10000) & 0x3FF));
  } else {
    out += static_cast<Unit>(code);
  }
}

// Appends the UTF-8 form of the scalar value `code`.
inline void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// UTF-8 to UTF-16, strictly: false (with `out` unusable) at the first byte that starts no valid sequence.
inline bool Utf8ToUtf16Strict(std::string_view text, std::u16string& out) {
  out.clear();
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    const size_t used = DecodeUtf8Sequence(bytes + i, text.size() - i, code);
    if (used == 0) {
      return false;
    }
    AppendUtf16(out, code);
    i += used;
  }
  return true;
}
