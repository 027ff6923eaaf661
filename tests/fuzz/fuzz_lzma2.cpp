// LZMA2 stream wrapper on arbitrary bytes in arbitrary pieces: never crashes, never hands the sink more
// than one block, and once failed refuses every later piece.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "extract/lzma2_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Property bytes above 40 are kept (they must be refused); valid ones are folded onto dictionaries of at
  // most 3 MiB so that the fuzzer's memory limit is not spent on untouched dictionary pages.
  const uint8_t prop = data[0] <= 40 ? static_cast<uint8_t>(data[0] % 22) : data[0];
  const size_t piece = 1 + data[1] % 64 * (data[1] & 0x80 ? 97 : 1);
  data += 2;
  size -= 2;

  Lzma2Stream stream;
  if (!stream.Init(prop)) {
    if (prop <= 40 || stream.lastFault != Lzma2Fault::kBadDictProp) std::abort();
    return 0;
  }
  if (prop > 40) std::abort();
  uint64_t total = 0;
  const DecodedBlockSink sink = [&total](const uint8_t*, uint64_t n) {
    if (n == 0 || n > 262144) std::abort();
    total += n;
    return true;
  };
  bool failed = false;
  for (size_t pos = 0; pos < size; pos += piece) {
    const size_t n = size - pos < piece ? size - pos : piece;
    const bool ok = stream.Feed(data + pos, n, sink);
    if (failed && ok) std::abort();
    if (!ok) {
      if (stream.lastFault == Lzma2Fault::kNone) std::abort();
      failed = true;
    }
  }
  return 0;
}
