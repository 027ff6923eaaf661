// Our LZMA2 decoder against liblzma on the same raw stream (seeded with streams liblzma wrote, then
// mutated): whenever liblzma decodes a stream to its end marker, ours gives the same bytes; whenever
// liblzma calls the data corrupt, ours fails too.
#include <lzma.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "extract/lzma2_stream.h"

namespace {

constexpr uint8_t kDictProp = 16;        // 1 MiB, the same for both decoders
constexpr size_t kOutputCap = 4u << 20;  // larger outputs are not compared

enum class Reference { End, DataError, Unfinished, TooLarge };

Reference DecodeWithLiblzma(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  lzma_options_lzma options{};
  options.dict_size = 1u << 20;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&strm, filters) != LZMA_OK) std::abort();
  // One buffer for every run: zero-filling a fresh one per input would dominate the fuzzer's time.
  static std::vector<uint8_t> buffer(kOutputCap);
  strm.next_in = data;
  strm.avail_in = size;
  strm.next_out = buffer.data();
  strm.avail_out = buffer.size();
  lzma_ret ret = lzma_code(&strm, LZMA_RUN);
  if (ret == LZMA_OK) ret = lzma_code(&strm, LZMA_FINISH);
  out.assign(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(strm.avail_out));
  const bool full = strm.avail_out == 0;
  lzma_end(&strm);
  if (ret == LZMA_STREAM_END) return Reference::End;
  if (full) return Reference::TooLarge;
  if (ret == LZMA_DATA_ERROR || ret == LZMA_OPTIONS_ERROR) return Reference::DataError;
  return Reference::Unfinished;
}

enum class Ours { Ok, Failed, TooLarge };

Ours DecodeWithOurs(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  Lzma2Stream stream;
  if (!stream.Init(kDictProp)) std::abort();
  bool overflow = false;
  const DecodedBlockSink sink = [&](const uint8_t* block, uint64_t n) {
    if (out.size() + n > kOutputCap) {
      overflow = true;
      return false;
    }
    out.insert(out.end(), block, block + n);
    return true;
  };
  const bool ok = size == 0 || stream.Feed(data, size, sink);
  if (overflow) return Ours::TooLarge;
  return ok ? Ours::Ok : Ours::Failed;
}

// The input followed by more than a chunk's worth of zeros: no continuation repairs damage that one
// decoder has already seen in the input itself.
std::vector<uint8_t> Padded(const uint8_t* data, size_t size) {
  std::vector<uint8_t> padded(data, data + size);
  padded.resize(size + 70000, 0);
  return padded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> expected;
  const Reference reference = DecodeWithLiblzma(data, size, expected);
  if (reference == Reference::TooLarge) return 0;
  std::vector<uint8_t> actual;
  const Ours ours = DecodeWithOurs(data, size, actual);
  if (ours == Ours::TooLarge) return 0;

  switch (reference) {
    case Reference::End:
      if (ours != Ours::Ok || actual != expected) std::abort();
      break;
    case Reference::DataError:
      if (ours == Ours::Ok) {
        // The SDK holds back the last few bytes of a cut chunk until it has enough for any symbol, so
        // liblzma may see damage in them first: given the rest of a chunk, ours must refuse as well.
        const std::vector<uint8_t> padded = Padded(data, size);
        std::vector<uint8_t> ignored;
        if (DecodeWithOurs(padded.data(), padded.size(), ignored) == Ours::Ok) std::abort();
      }
      break;
    case Reference::Unfinished:
      if (ours == Ours::Ok) {
        // A stream cut short: what ours produced is what liblzma produced, or a prefix of it (ours hands
        // out only whole passes).
        if (actual.size() > expected.size() || !std::equal(actual.begin(), actual.end(), expected.begin()))
          std::abort();
      } else {
        // Ours may judge a damaged chunk from fewer bytes than liblzma needs: then liblzma must refuse
        // the padded stream as well.
        const std::vector<uint8_t> padded = Padded(data, size);
        std::vector<uint8_t> ignored;
        const Reference extended = DecodeWithLiblzma(padded.data(), padded.size(), ignored);
        if (extended != Reference::DataError && extended != Reference::TooLarge) std::abort();
      }
      break;
    case Reference::TooLarge:
      break;
  }
  return 0;
}
