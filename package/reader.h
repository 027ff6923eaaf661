// Reads and judges the header and index of a package: from a file on disk, or from any source of bytes
// (the tools read their files in a way of their own and judge them here, as the stub does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/format.h"
#include "package/index.h"

inline constexpr size_t kFrontFirstReadSize = 1048576;
inline constexpr size_t kFrontFollowingReadSize = 1048576;

// The front of a package read from `read` and judged by the parser. `read(buffer, size)` places up to
// `size` bytes, filling the buffer unless the source ends, and returns their count (0 at the end or on a
// failure). One read of 1 MiB covers every index up to 1048548 bytes; a longer index costs one more pass,
// which grows by what the source supplies, not by what the header announces (a short file with a large
// indexSize costs its own length); the index bytes it does not supply are judged as zeros. `front` gets
// the bytes read. `problem` is written on failure only (after a successful second pass it still holds the
// first pass's kTruncated).
template <typename Read>
bool ReadPackageFront(Read read, std::vector<uint8_t>& front, PackageIndex& out, IndexProblem& problem) {
  front.assign(kFrontFirstReadSize, 0);
  const size_t count = read(front.data(), kFrontFirstReadSize);
  front.resize(count);

  bool ok = ParsePackageIndex(front.data(), front.size(), out, problem);
  if (!ok && problem.fault == IndexFault::kTruncated) {
    // The parser reports truncation only after it saw a whole header, so the index size is there.
    const uint64_t needed = kHeaderSize + static_cast<uint64_t>(ReadLe32(front.data() + kIndexSizeOffset));
    uint64_t have = count;
    while (have < needed) {
      const uint64_t missing = needed - have;
      const size_t request = missing > kFrontFollowingReadSize ? kFrontFollowingReadSize : static_cast<size_t>(missing);
      front.resize(static_cast<size_t>(have) + request);
      const size_t got = read(front.data() + have, request);
      front.resize(static_cast<size_t>(have) + got);
      if (got == 0) {
        break;
      }
      have += got;
    }
    ok = ParsePackageIndexHeld(front.data(), front.size(), needed, out, problem);
  }
  return ok;
}

// The front of the package file at `path`, as ReadPackageFront reads it. Returns false with kCannotOpen
// when the file cannot be opened (out untouched), else the parser's result.
bool ReadPackageIndex(const std::wstring& path, PackageIndex& out, IndexProblem& problem);
