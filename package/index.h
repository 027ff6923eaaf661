// The parsed front of a package: header numbers and the entries in stream order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PackageEntry {
  std::string path;  // UTF-8 bytes exactly as stored
  uint64_t size = 0;
  uint64_t offset = 0;
  uint16_t flags = 0;
};

struct PackageIndex {
  uint8_t dictProp = 0;
  uint64_t dataOffset = 0;
  uint64_t packedSize = 0;
  uint64_t unpackedTotal = 0;
  std::vector<PackageEntry> entries;
};

// The parser's text for a package whose index runs past the bytes it was given. The index reader reads the
// file again, in full, when the parser says so through its `truncated` result, never by this text.
inline constexpr char kIndexTruncatedText[] = "索引被截断";

// Judges the header and index at `bytes` (the package's first `length` bytes) and fills `out`, which is
// reset first. On failure `error` gets a UTF-8 text and `out` keeps what was filled before the failing
// step; on success `error` is left untouched. Never reads past byte 28 + indexSize. `truncated`, when
// given, is set to whether the refusal is that the index runs past `length` (kIndexTruncatedText).
bool ParsePackageIndex(const uint8_t* bytes, size_t length, PackageIndex& out, std::string& error,
                       bool* truncated = nullptr);

// The same judgement of `length` bytes of which only the first `held` are at `bytes`: the rest count as
// zeros without being stored. A file that ends inside its index is judged this way, at the cost of the
// bytes it holds rather than the length its header announces.
bool ParsePackageIndexHeld(const uint8_t* bytes, size_t held, uint64_t length, PackageIndex& out,
                           std::string& error, bool* truncated = nullptr);

// The entry-path rules: 1 to 30000 bytes, no leading separator, no ':' as second byte, no zero byte,
// and every component (split at '/' and '\') non-empty, not "." or "..", and without a reserved device
// name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, ASCII case ignored) before its first '.'.
bool IsValidEntryPath(const char* path, size_t length);
