#include "tools/encoder/memory_estimate.h"

#include <lzma.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "lzma2/dict_prop.h"
#include "tools/encoder/block_layout.h"

namespace lfencoder {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// What EncodeStream and the block encoder hold; kept in step with encoder.cpp and block_encoder.cpp
// (tests/test_memory_estimate.cpp checks them against the encoder itself).
constexpr size_t kBlocksInFlightPerThread = 2;    // blocks read ahead per worker
constexpr uint64_t kLzma2ChunkInput = 64 * 1024;  // input of an uncompressed LZMA2 chunk
constexpr uint64_t kLzma2ChunkHeader = 3;         // its header
constexpr uint64_t kOutputFirstBuffer = kMiB;     // the block encoder's first output buffer
constexpr uint64_t kOutputFreeMin = kMiB / 4;     // it grows while less than this is free

// The program itself: code, libraries, the C and C++ runtimes and their buffers (lfpack packing a tiny
// folder peaks at about 5 MiB of resident memory), with room to spare.
constexpr uint64_t kProgramBytes = 8 * kMiB;

uint64_t Add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t Multiply(uint64_t a, uint64_t b) {
  return b != 0 && a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max() : a * b;
}

// liblzma's own figure for one encoder of `preset` with a dictionary of `dictSize` bytes; 0 when liblzma
// refuses the settings (EncodeStream then refuses them too).
uint64_t Lzma2EncoderBytes(uint32_t preset, bool extreme, uint32_t dictSize) {
  lzma_options_lzma lzma{};
  if (preset > 9 || lzma_lzma_preset(&lzma, preset | (extreme ? LZMA_PRESET_EXTREME : 0u))) {
    return 0;
  }
  lzma.dict_size = dictSize;
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
  const uint64_t bytes = lzma_raw_encoder_memusage(filters);
  return bytes == UINT64_MAX ? 0 : bytes;
}

}  // namespace

unsigned EncoderMemory::Workers(unsigned threads) const {
  return static_cast<unsigned>(std::clamp<size_t>(std::min<size_t>(threads, blocks), 1, kMaxThreads));
}

size_t EncoderMemory::BlocksInFlight(unsigned threads) const {
  return std::min(size_t{Workers(threads)} * kBlocksInFlightPerThread, blocks);
}

uint64_t EncoderMemory::Total(unsigned threads) const {
  uint64_t total = fixed;
  total = Add(total, Multiply(Workers(threads), perWorker));
  total = Add(total, Multiply(BlocksInFlight(threads), perBlockInFlight));
  return total;
}

uint64_t BlockOutputBufferBound(uint64_t blockSize) {
  const uint64_t chunks = blockSize / kLzma2ChunkInput + (blockSize % kLzma2ChunkInput != 0 ? 1 : 0);
  const uint64_t worst = Add(Add(blockSize, Multiply(chunks, kLzma2ChunkHeader)), 1);
  uint64_t buffer = kOutputFirstBuffer;
  while (buffer < Add(worst, kOutputFreeMin) && buffer <= std::numeric_limits<uint64_t>::max() / 2) {
    buffer *= 2;
  }
  return buffer;
}

EncoderMemory EstimateEncoderMemoryParts(const EncoderOptions& options, uint64_t inputSize) {
  const std::vector<Block> layout =
      options.layout.empty() ? PlanBlocks(inputSize, RegularLayoutSizes(options.preset)) : options.layout;
  const uint32_t decoderDict = Lzma2Dec_DictSize(std::min<uint8_t>(options.dictProp, kLzma2MaxDictProp));
  EncoderMemory memory;
  memory.blocks = layout.size();
  // The same priming lengths as EncodeStream gives the blocks.
  uint64_t sinceReset = 0;
  uint64_t largestPrime = 0;
  uint64_t largestInput = 0;  // priming and block bytes of one block
  uint64_t largestBlock = 0;
  uint32_t largestDict = 0;
  for (const Block& block : layout) {
    const uint32_t dict = EncoderDictSize(block, decoderDict);
    const uint64_t prime = EffectivePrimeSize(block, sinceReset, dict);
    sinceReset = (prime == 0 ? 0 : sinceReset) + block.size;
    largestPrime = std::max(largestPrime, prime);
    largestInput = std::max(largestInput, Add(prime, block.size));
    largestBlock = std::max(largestBlock, block.size);
    largestDict = std::max(largestDict, dict);
  }
  memory.fixed = Add(kProgramBytes, largestPrime);
  if (!layout.empty()) {
    memory.perWorker = Lzma2EncoderBytes(options.preset, options.extreme, largestDict);
    memory.perBlockInFlight = Add(largestInput, BlockOutputBufferBound(largestBlock));
  }
  return memory;
}

uint64_t EstimateEncoderMemory(const EncoderOptions& options, uint64_t inputSize, unsigned threads) {
  return EstimateEncoderMemoryParts(options, inputSize).Total(threads);
}

unsigned ThreadsWithinMemory(const EncoderOptions& options, uint64_t inputSize, unsigned threads, uint64_t limit) {
  const EncoderMemory memory = EstimateEncoderMemoryParts(options, inputSize);
  for (unsigned t = std::min(threads, kMaxThreads); t > 1; --t) {
    if (memory.Total(t) <= limit) {
      return t;
    }
  }
  return 1;
}

}  // namespace lfencoder
