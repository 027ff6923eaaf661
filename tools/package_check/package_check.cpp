/*
 * Runs a package through three gates, each of which relies on the one before: the index parses,
 * the sizes add up to the buffer, and the data decodes to the announced total. Decoded bytes are
 * only counted, never kept.
 */
#include "tools/package_check/package_check.h"

#include <algorithm>

#include "extract/lzma2_stream.h"
#include "package/index.h"
#include "tools/package_check/package_texts.h"

namespace {

constexpr size_t kPieceSize = 1 << 20;

}  // namespace

bool CheckPackageDecodes(const uint8_t* package, size_t size, std::string& error) {
  PackageIndex index;
  IndexProblem problem;
  if (!ParsePackageIndex(package, size, index, problem)) {
    error = ToolText(problem);
    return false;
  }
  const uint64_t expectedSize = index.dataOffset + index.packedSize;
  // The subtraction detects a sum that wrapped past 64 bits, which could otherwise equal `size` by
  // chance. Equality also proves dataOffset <= size, so the cast and `size - at` below hold.
  if (index.packedSize > UINT64_MAX - index.dataOffset || expectedSize != size) {
    error = "the package is " + std::to_string(size) + " bytes, its header says " +
            (index.packedSize > UINT64_MAX - index.dataOffset ? std::string("more than 2^64")
                                                              : std::to_string(expectedSize)) +
            " (header, index and packed data)";
    return false;
  }
  Lzma2Stream stream;
  if (!stream.Init(index.dictProp)) {
    error = ToolText(stream.lastFault);
    return false;
  }
  uint64_t decoded = 0;
  // Returning false at the first excess byte count stops an oversized stream early.
  const DecodedBlockSink count = [&](const uint8_t*, uint64_t produced) {
    decoded += produced;
    return decoded <= index.unpackedTotal;
  };
  for (size_t at = static_cast<size_t>(index.dataOffset); at < size;) {
    const size_t piece = std::min(kPieceSize, size - at);
    if (!stream.Feed(package + at, piece, count)) {
      // The sink's refusal fails Feed too, so the count tells the two causes apart.
      error = decoded > index.unpackedTotal
                  ? "the data decodes to more than the entries' " + std::to_string(index.unpackedTotal) + " bytes"
                  : ToolText(stream.lastFault);
      return false;
    }
    at += piece;
  }
  if (decoded != index.unpackedTotal) {
    error = "the data decodes to " + std::to_string(decoded) + " bytes, the entries need " +
            std::to_string(index.unpackedTotal);
    return false;
  }
  return true;
}
