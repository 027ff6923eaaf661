#include "tools/encoder/block_encoder.h"

#include <algorithm>

namespace lfencoder {

namespace {

// Input handed to liblzma at a time: small enough for a smooth progress count.
constexpr size_t kFeedSize = size_t{1} << 18;
constexpr size_t kOutputStep = size_t{1} << 20;

}  // namespace

BlockEncoder::~BlockEncoder() { lzma_end(&stream_); }

bool BlockEncoder::Encode(const uint8_t* data, size_t size, size_t primeSize, const BlockSettings& settings,
                          std::vector<uint8_t>& out, std::atomic<uint64_t>& encoded, std::string& error) {
  lzma_options_lzma lzma{};
  if (lzma_lzma_preset(&lzma, settings.preset | (settings.extreme ? LZMA_PRESET_EXTREME : 0u))) {
    error = "liblzma does not know the preset";
    return false;
  }
  lzma.dict_size = settings.dictSize;
  if (primeSize > 0) {
    lzma.preset_dict = data - primeSize;
    lzma.preset_dict_size = static_cast<uint32_t>(primeSize);
  }
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_raw_encoder(&stream_, filters) != LZMA_OK) {
    error = "liblzma cannot set up the LZMA2 encoder";
    return false;
  }
  out.clear();
  size_t done = 0;  // input bytes handed to liblzma
  stream_.next_in = data;
  stream_.avail_in = 0;
  for (;;) {
    if (stream_.avail_in == 0 && done < size) {
      const size_t piece = std::min(kFeedSize, size - done);
      stream_.next_in = data + done;
      stream_.avail_in = piece;
      done += piece;
    }
    if (out.capacity() - out.size() < kOutputStep / 4) {
      out.reserve(out.capacity() + std::max(out.capacity(), kOutputStep));
    }
    const size_t before = out.size();
    out.resize(out.capacity());
    stream_.next_out = out.data() + before;
    stream_.avail_out = out.size() - before;
    const size_t inBefore = stream_.avail_in;
    const lzma_ret ret = lzma_code(&stream_, done == size ? LZMA_FINISH : LZMA_RUN);
    out.resize(out.size() - stream_.avail_out);
    encoded.fetch_add(inBefore - stream_.avail_in, std::memory_order_relaxed);
    if (ret == LZMA_STREAM_END) {
      break;
    }
    if (ret != LZMA_OK) {
      error = "liblzma failed to encode (code " + std::to_string(static_cast<int>(ret)) + ")";
      return false;
    }
  }
  if (out.empty() || out.back() != 0x00) {
    error = "liblzma's LZMA2 block does not end with the end-of-stream byte";
    return false;
  }
  out.pop_back();
  return true;
}

}  // namespace lfencoder
