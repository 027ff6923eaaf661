// The encoder's memory at its peak, estimated from what EncodeStream holds for given options, input size
// and thread count, and the largest thread count whose estimate stays within a limit. lfpack lowers its
// thread count with it so that packing never asks for more memory than the machine can give.
//
// The estimate is an upper bound of the live allocations (checked against measured peaks of the resident
// memory): every started worker holds one LZMA SDK encoder for the largest dictionary of the layout (its
// match finder's hash and son tables, and where the threads allow its match finder a thread of its own,
// that thread's buffers), and every block in flight its priming and input bytes (in whole huge pages) and
// its output buffer, reserved for input that does not compress.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/encoder/encoder.h"

namespace lfencoder {

// The parts of the estimate for one input; the total follows from the thread count.
struct EncoderMemory {
  size_t blocks = 0;               // blocks of the layout
  uint64_t fixed = 0;              // the program itself, and the input kept to prime the next block
  uint64_t perWorker = 0;          // one worker's encoder, set up for the largest dictionary, and its thread
  uint64_t matchFinderThread = 0;  // what a worker's encoder adds when its match finder runs in a thread of
                                   // its own (MatchFinderThreads; 0 at levels whose match finder never does)
  uint64_t perBlockInFlight = 0;   // one block read and not yet written: its priming and input bytes
                                   // (InputBufferBytes) and its output buffer

  // Worker threads EncodeStream starts for `threads` (WorkerCount).
  unsigned Workers(unsigned threads) const;
  // Blocks held at a time (BlocksInFlight).
  size_t BlocksInFlight(unsigned threads) const;
  // The estimate in bytes (saturating at UINT64_MAX).
  uint64_t Total(unsigned threads) const;
};

// The parts for `inputSize` bytes with `options`, priced from the plan EncodeStream runs (PlanEncoding;
// options.threads is not used). Options EncodeStream refuses give an estimate without the encoder's part.
EncoderMemory EstimateEncoderMemoryParts(const EncoderOptions& options, uint64_t inputSize);

// The estimated peak memory in bytes of encoding `inputSize` bytes with `options` on `threads` threads.
uint64_t EstimateEncoderMemory(const EncoderOptions& options, uint64_t inputSize, unsigned threads);

// The largest thread count from 1 to `threads` whose estimate is at most `limit` bytes; 1 when none is.
unsigned ThreadsWithinMemory(const EncoderOptions& options, uint64_t inputSize, unsigned threads, uint64_t limit);

// The thread count a run takes, and whether it can run at all.
struct ThreadChoice {
  unsigned threads = 1;    // at least 1
  bool fits = true;        // false: one thread needs more memory than there is (refuse the work)
  uint64_t oneThread = 0;  // the estimate on one thread
};

// The thread count for `wanted` threads (at least 1) on the input whose estimate is `memory`:
// - with a `memoryLimit` given (bytes; 0 for none), the largest count whose estimate is within it (and
//   within `usableMemory`, which no limit can raise);
// - else the largest within a quarter of `usableMemory`, the memory the process may count on (0: not
//   known, no bound). A quarter, as xz takes for its threads by default: the encoder runs beside other
//   work (a build, a CI runner's other jobs, the page cache that keeps its input warm), and staying
//   within a quarter keeps the machine out of swap and away from the out-of-memory killer while still
//   giving most machines one thread per processor. Fewer threads only cost time: the bytes are the same.
// One thread when none fits. It does not fit (the work is refused, not started) only when one thread's
// estimate is above the `memoryLimit` given or above the whole `usableMemory`.
ThreadChoice ChooseThreads(const EncoderMemory& memory, unsigned wanted, uint64_t memoryLimit, uint64_t usableMemory);

// The bytes the LZMA SDK's encoder allocates for one block at `level` (`extreme`) with a dictionary of
// `dictSize` bytes, its match finder in `matchFinderThreads` threads (1 or 2): the match finder's hash
// and son tables for that dictionary (4 bytes per entry), the two-thread match finder's hash and
// binary-tree buffers, and the encoder's state, range coder and chunk buffers, rounded up.
uint64_t SdkEncoderBytes(uint32_t level, bool extreme, uint32_t dictSize, unsigned matchFinderThreads);

// The output buffer the block encoder reserves for a block of `blockSize` input bytes: LZMA2's size for
// input that does not compress, with room to spare (each chunk of at most 64 KiB of input costs at most
// 6 header bytes more than its input), and the end byte.
uint64_t BlockOutputBufferBound(uint64_t blockSize);

}  // namespace lfencoder
