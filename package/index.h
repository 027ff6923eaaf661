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

// What the parser or the reader refuses a package's front for. Each audience words these in a table of its
// own: the stub's texts (extract/fault_text.h) and the tools' (tools/package_check/package_texts.h).
enum class IndexFault : uint8_t {
  kNone,                // nothing refused
  kTooShort,            // fewer than 28 bytes
  kBadMagic,            // the header does not start with LFPK
  kUnsupportedVersion,  // a format version other than kFormatVersion
  kTooManyEntries,      // entryCount above kMaxEntryCount
  kTruncated,           // the index runs past the bytes judged
  kDamaged,             // a record's fixed part does not fit in the index, or the sizes add up past 2^64
  kPathOutOfBounds,     // a record's path runs past the index
  kBadPath,             // a path the entry-path rules refuse (IndexProblem::path holds it)
  kOffsetGap,           // an entry does not start where the one before it ends
  kCannotOpen,          // the reader cannot open the package file
};
inline constexpr IndexFault kLastIndexFault = IndexFault::kCannotOpen;

// A refusal: its code and, for kBadPath, the refused path exactly as stored (else empty).
struct IndexProblem {
  IndexFault fault = IndexFault::kNone;
  std::string path;

  bool operator==(const IndexProblem&) const = default;
};

// Judges the header and index at `bytes` (the package's first `length` bytes) and fills `out`, which is
// reset first. On failure `problem` gets the refusal and `out` keeps what was filled before the failing
// step; on success `problem` is left untouched. Never reads past byte 28 + indexSize. A refusal
// kTruncated comes only after a whole header was judged.
bool ParsePackageIndex(const uint8_t* bytes, size_t length, PackageIndex& out, IndexProblem& problem);

// The same judgement of `length` bytes of which only the first `held` are at `bytes`: the rest count as
// zeros without being stored. A file that ends inside its index is judged this way, at the cost of the
// bytes it holds rather than the length its header announces.
bool ParsePackageIndexHeld(const uint8_t* bytes, size_t held, uint64_t length, PackageIndex& out,
                           IndexProblem& problem);

// The entry-path rules: 1 to 30000 bytes, no leading separator, no ':' as second byte, no zero byte,
// and every component (split at '/' and '\') non-empty, not "." or "..", and without a reserved device
// name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, ASCII case ignored) before its first '.'.
bool IsValidEntryPath(const char* path, size_t length);
