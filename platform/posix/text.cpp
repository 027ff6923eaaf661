// MultiByteToWideChar and WideCharToMultiByte for CP_UTF8, with the Windows behaviour: invalid input
// becomes U+FFFD unless the strict flag is given, zero bytes are converted like any other character,
// a count of -1 means "up to and including the terminating zero", an output count of 0 asks for the
// length, and too small an output fails with ERROR_INSUFFICIENT_BUFFER.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/posix/internal.h"
#include "platform/win32.h"

namespace {

constexpr DWORD kErrInvalidChars = 0x00000008;  // MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS
constexpr DWORD kErrorInvalidFlags = 1004;
constexpr uint32_t kReplacement = 0xFFFD;

// Decodes one code point at `p` (with `n` > 0 bytes left). Returns the number of bytes used and sets
// `valid` to false for an ill-formed sequence, which stands for one U+FFFD. The stretch an ill-formed
// sequence swallows follows Windows (as Wine implements it): the lead byte and every continuation byte
// taken before the sequence was found bad; the byte that showed it bad starts the next sequence. A lead
// byte of C0, C1 or F5 to FF, and a stray continuation byte, are one byte each.
size_t DecodeUtf8(const uint8_t* p, size_t n, uint32_t& codePoint, bool& valid) {
  const uint8_t lead = p[0];
  valid = false;
  codePoint = kReplacement;
  if (lead < 0x80) {
    codePoint = lead;
    valid = true;
    return 1;
  }
  size_t following = 0;
  uint32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    following = 1;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    following = 2;
    value = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    following = 3;
    value = lead & 0x07u;
  } else {
    return 1;
  }
  size_t used = 1;
  auto take = [&]() {
    if (used >= n || (p[used] & 0xC0u) != 0x80u) {
      return false;
    }
    value = (value << 6) | (p[used] & 0x3Fu);
    return true;
  };
  if (following == 3) {
    if (!take()) {
      return used;
    }
    ++used;
    if (value < 0x10) {
      return used;  // overlong four-byte form
    }
  }
  if (following >= 2) {
    if (!take()) {
      return used;
    }
    if (value >= (0x110000u >> 6)) {
      return used;  // above U+10FFFF: this byte is not taken
    }
    ++used;
    if (value < 0x20) {
      return used;  // overlong three-byte form
    }
    if (value >= (0xD800u >> 6) && value <= (0xDFFFu >> 6)) {
      return used;  // encoded surrogate
    }
  }
  if (!take()) {
    return used;
  }
  ++used;
  codePoint = value;
  valid = true;
  return used;
}

// The end of both conversions: strict mode refuses input that needed replacement characters, and the
// count must fit the int that the calls return.
int ConversionResult(bool invalidSeen, DWORD flags, size_t produced) {
  if (invalidSeen && (flags & kErrInvalidChars) != 0) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (produced > 0x7FFFFFFF) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return static_cast<int>(produced);
}

}  // namespace

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wideChar,
                               int wideCharCount) {
  if (codePage != CP_UTF8 || multiByte == nullptr || multiByteCount == 0 || multiByteCount < -1 || wideCharCount < 0 ||
      (wideCharCount > 0 && wideChar == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((flags & ~kErrInvalidChars) != 0) {
    SetLastError(kErrorInvalidFlags);
    return 0;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(multiByte);
  const size_t length = multiByteCount == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
  size_t produced = 0;
  bool invalidSeen = false;
  size_t pos = 0;
  while (pos < length) {
    uint32_t codePoint = 0;
    bool valid = false;
    pos += DecodeUtf8(bytes + pos, length - pos, codePoint, valid);
    invalidSeen = invalidSeen || !valid;
    const size_t units = codePoint >= 0x10000 ? 2 : 1;
    if (wideCharCount > 0) {
      if (produced + units > static_cast<size_t>(wideCharCount)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      if (units == 2) {
        const uint32_t v = codePoint - 0x10000;
        wideChar[produced] = static_cast<WCHAR>(0xD800 + (v >> 10));
        wideChar[produced + 1] = static_cast<WCHAR>(0xDC00 + (v & 0x3FF));
      } else {
        wideChar[produced] = static_cast<WCHAR>(codePoint);
      }
    }
    produced += units;
  }
  return ConversionResult(invalidSeen, flags, produced);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int wideCharCount, LPSTR multiByte,
                               int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  // For CP_UTF8 Windows requires both default-character arguments to be null.
  if (codePage != CP_UTF8 || wideChar == nullptr || wideCharCount == 0 || wideCharCount < -1 || multiByteCount < 0 ||
      (multiByteCount > 0 && multiByte == nullptr) || defaultChar != nullptr || usedDefaultChar != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((flags & ~kErrInvalidChars) != 0) {
    SetLastError(kErrorInvalidFlags);
    return 0;
  }
  size_t length = 0;
  if (wideCharCount == -1) {
    while (wideChar[length] != 0) {
      ++length;
    }
    ++length;
  } else {
    length = static_cast<size_t>(wideCharCount);
  }
  size_t produced = 0;
  bool invalidSeen = false;
  for (size_t i = 0; i < length; ++i) {
    uint32_t codePoint = static_cast<uint32_t>(wideChar[i]) & 0xFFFFu;
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < length) {
      const uint32_t next = static_cast<uint32_t>(wideChar[i + 1]) & 0xFFFFu;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
    }
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
      codePoint = kReplacement;  // a lone surrogate
      invalidSeen = true;
    }
    uint8_t encoded[4];
    const size_t n = lf_posix::EncodeUtf8(codePoint, encoded);
    if (multiByteCount > 0) {
      if (produced + n > static_cast<size_t>(multiByteCount)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      std::memcpy(multiByte + produced, encoded, n);
    }
    produced += n;
  }
  return ConversionResult(invalidSeen, flags, produced);
}
