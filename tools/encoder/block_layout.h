// Where the encoder cuts its input into blocks and how much of the input before each block primes the
// block's encoder, and the plan the encoder runs and the memory estimate prices: the blocks, their priming
// and dictionaries (which depend only on the input size and the dictionary, never on threads or the
// machine), and how many workers and blocks in flight a thread count takes (which never change the bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lfencoder {

inline constexpr unsigned kMaxThreads = 256;

struct Block {
  uint64_t size = 0;       // input bytes of the block
  uint64_t primeSize = 0;  // bytes of the input right before it given to its encoder as its dictionary;
                           // 0 starts the block with a dictionary reset
};

// The regular layout for an input size (any preset and dictionary):
//   up to kSolidLimit (16 MiB): one solid stream, one block with the match finder in a second thread: the
//     smallest output and the least CPU;
//   above, up to kTwoBlockLimit (128 MiB): two blocks, the second primed with up to kPrimeSize (16 MiB) of
//     the input before it (all of the first block when that is shorter), so that two cores are busy
//     from mid-size inputs on;
//   above: an even number of blocks of about 32 MiB (twice the 64 MiB halves, rounded), each after the
//     first primed with kPrimeSize, so that the work spreads over every core of large machines and two
//     cores share it evenly.
// The blocks are balanced: a primed block's encoder spends on its priming bytes about
// kPrimeWorkEighths / 8 of what it spends on as many bytes of its own (its match finder takes them in, no
// price is computed), so the first block is larger than the others by that much.
inline constexpr uint64_t kSolidLimit = uint64_t{16} << 20;
inline constexpr uint64_t kTwoBlockLimit = uint64_t{128} << 20;
inline constexpr uint64_t kPrimeSize = uint64_t{16} << 20;
inline constexpr uint64_t kPrimeWorkEighths = 3;
std::vector<Block> RegularLayout(uint64_t inputSize);

// A layout of fixed sizes (tests, benchmarks).
struct LayoutSizes {
  uint64_t blockSize = 0;
  uint64_t primeSize = 0;
};

// Blocks of `sizes.blockSize` from the start (the last one shorter), each after the first primed with up to
// `sizes.primeSize` bytes. An empty input has no block.
std::vector<Block> PlanBlocks(uint64_t inputSize, const LayoutSizes& sizes);

// The dictionary a block's encoder uses: the input it can see (priming and block), at most the decoder's
// dictionary and 1.5 GiB, at least 4 KiB (the encoder's smallest).
uint32_t EncoderDictSize(const Block& block, uint32_t decoderDictSize);

// The priming length given to the encoder for `block`, `sinceReset` bytes after the last dictionary reset of
// the stream: the block's priming, cut to the bytes since that reset (older bytes are not in the decoder's
// dictionary) and to the encoder's dictionary. 0 starts the block with a dictionary reset.
// The decoder counts positions (for the pb and lp contexts) from the dictionary reset, the primed encoder
// from the start of its priming bytes; a block at any offset still decodes, because the block begins with
// a state reset that returns every probability to its start value, so a shifted count only relabels
// contexts that are all alike.
uint64_t EffectivePrimeSize(const Block& block, uint64_t sinceReset, uint32_t encoderDictSize);

// True when `layout` covers exactly `inputSize` bytes, has no empty block and its first block is unprimed.
bool CheckLayout(const std::vector<Block>& layout, uint64_t inputSize, std::string& error);

// What the encoder does with one input: its blocks and, for each, the priming length and the dictionary
// its encoder gets.
struct BlockPlan {
  std::vector<Block> blocks;
  std::vector<uint64_t> primeSizes;  // EffectivePrimeSize of each block, 0 for a dictionary reset
  std::vector<uint32_t> dictSizes;   // EncoderDictSize of each block
  uint64_t largestPrime = 0;         // the input kept after each block to prime the ones after it
};

// The plan for `inputSize` bytes cut as `layout`, or the regular layout (RegularLayout) when it is
// empty, for a decoder's dictionary of `decoderDictSize` bytes. `layout` is taken as it is (see CheckLayout).
BlockPlan PlanEncoding(uint64_t inputSize, const std::vector<Block>& layout, uint32_t decoderDictSize);

// The worker threads for `threads` (1 to kMaxThreads) on `blockCount` blocks: at most one per block, at
// least 1.
unsigned WorkerCount(size_t blockCount, unsigned threads);

// The blocks read and not yet written at a time: two per worker (one encoded, one read ahead), at most the
// blocks.
size_t BlocksInFlight(size_t blockCount, unsigned threads);

// The threads each block's match finder runs in: a second one from 2 threads on, for every worker. Two
// workers on two cores, each with its match finder's thread, are faster than the same workers without
// them (64.9 MB of executables, preset 9, 64 MiB dictionary: 0.82 to 0.85 of the wall time and less CPU in
// 3 paired rounds; BENCHMARKS.md). Never changes the bytes.
unsigned MatchFinderThreads(unsigned threads);

}  // namespace lfencoder
