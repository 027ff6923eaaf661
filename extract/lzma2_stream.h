// The LZMA2 stream as the extractor feeds it: a push wrapper over the chunk decoder (lzma2/). Input
// pieces of any size go in; decoded bytes come out of the decoder's ring dictionary to a sink in blocks
// of at most kLzma2OutputBlockSize bytes, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "extract/lzma2_fault.h"
#include "lzma2/chunk_decoder.h"

// Receives one block of decoded bytes; false stops the decoding.
using DecodedBlockSink = std::function<bool(const uint8_t* data, uint64_t size)>;

inline constexpr size_t kLzma2OutputBlockSize = 262144;

class Lzma2Stream {
 public:
  Lzma2Stream() = default;
  Lzma2Stream(const Lzma2Stream&) = delete;
  Lzma2Stream& operator=(const Lzma2Stream&) = delete;
  ~Lzma2Stream();

  // Allocates and initialises the decoder for the dictionary property byte of a package.
  bool Init(uint8_t dictProp);
  // Decodes one input piece; an empty sink is not called. False when the decoder or the sink failed,
  // or when the stream had failed before (lastFault then tells why).
  bool Feed(const uint8_t* data, size_t size, const DecodedBlockSink& sink);

  std::unique_ptr<CLzma2Dec> decoder;        // null before Init and when its allocation failed
  std::vector<uint8_t> outputBlock;          // gathers one pass of decoded bytes for the sink
  Lzma2Fault lastFault = Lzma2Fault::kNone;  // the most recent failure
  bool failed = false;                       // Feed refuses once this is set
};
