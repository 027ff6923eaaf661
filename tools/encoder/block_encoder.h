// One block of the stream, encoded with liblzma's raw LZMA2 encoder. The block's output lacks the
// stream's closing 0x00, so that blocks written one after another, plus one 0x00, form one stream.
#pragma once

#include <lzma.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lfencoder {

struct BlockSettings {
  uint32_t preset = 6;       // liblzma preset 0-9
  bool extreme = false;
  uint32_t dictSize = 0;     // the encoder's dictionary
};

// One liblzma encoder, set up afresh for every block (its memory is kept between blocks of equal
// settings). Not shared between threads.
class BlockEncoder {
 public:
  BlockEncoder() = default;
  BlockEncoder(const BlockEncoder&) = delete;
  BlockEncoder& operator=(const BlockEncoder&) = delete;
  ~BlockEncoder();

  // Encodes `size` bytes at `data`. With `primeSize` > 0 the `primeSize` bytes before `data` are the
  // encoder's dictionary at the start (the block then begins with a state reset and new properties, no
  // dictionary reset); with 0 it begins with a dictionary reset. The output replaces `out`. `encoded`
  // grows by the block's input bytes as they are taken in.
  bool Encode(const uint8_t* data, size_t size, size_t primeSize, const BlockSettings& settings,
              std::vector<uint8_t>& out, std::atomic<uint64_t>& encoded, std::string& error);

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace lfencoder
