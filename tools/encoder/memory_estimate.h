// The encoder's memory at its peak, estimated from what EncodeStream holds for given options, input size
// and thread count, and the largest thread count whose estimate stays within a limit. lfpack lowers its
// thread count with it so that packing never asks for more memory than the machine can give.
//
// The estimate is an upper bound of the live allocations (calibrated against measured peaks of the
// resident memory): every started worker holds liblzma's encoder for the largest dictionary of the
// layout, and every block in flight its priming and input bytes and an output buffer large enough for
// input that does not compress.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/encoder/encoder.h"

namespace lfencoder {

// The parts of the estimate for one input; the total follows from the thread count.
struct EncoderMemory {
  size_t blocks = 0;              // blocks of the layout
  uint64_t fixed = 0;             // the program itself, and the input kept to prime the next block
  uint64_t perWorker = 0;         // one worker's liblzma encoder, set up for the largest dictionary
  uint64_t perBlockInFlight = 0;  // one block read and not yet written: its priming and input bytes and
                                  // its output buffer at the worst

  // Worker threads EncodeStream starts for `threads`: at most one per block, at least 1.
  unsigned Workers(unsigned threads) const;
  // Blocks held at a time: two per worker, at most the blocks of the layout.
  size_t BlocksInFlight(unsigned threads) const;
  // The estimate in bytes (saturating at UINT64_MAX).
  uint64_t Total(unsigned threads) const;
};

// The parts for `inputSize` bytes with `options` (its layout, or the regular one; options.threads is not
// used). Options EncodeStream refuses give an estimate without the encoder's part.
EncoderMemory EstimateEncoderMemoryParts(const EncoderOptions& options, uint64_t inputSize);

// The estimated peak memory in bytes of encoding `inputSize` bytes with `options` on `threads` threads.
uint64_t EstimateEncoderMemory(const EncoderOptions& options, uint64_t inputSize, unsigned threads);

// The largest thread count from 1 to `threads` whose estimate is at most `limit` bytes; 1 when none is.
unsigned ThreadsWithinMemory(const EncoderOptions& options, uint64_t inputSize, unsigned threads, uint64_t limit);

// The output buffer a block of `blockSize` input bytes may grow to in the block encoder: LZMA2's size for
// input that does not compress (uncompressed chunks of 64 KiB, 3 header bytes each, and the end byte),
// rounded up the way the buffer grows (1 MiB, then doubling while less than 256 KiB are free).
uint64_t BlockOutputBufferBound(uint64_t blockSize);

}  // namespace lfencoder
