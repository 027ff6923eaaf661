#include "tools/encoder/memory_estimate.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "lzma2/dict_prop.h"
#include "tools/encoder/block_encoder.h"
#include "tools/encoder/block_layout.h"

namespace lfencoder {

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = kKiB * 1024;

// What the block encoder reserves for its output; kept in step with block_encoder.cpp
// (tests/test_memory_estimate.cpp checks them against the encoder itself).
constexpr uint64_t kLzma2ChunkInput = 64 * kKiB;  // at most this much input per LZMA2 chunk that grows
constexpr uint64_t kLzma2ChunkGrowth = 6;         // and at most this much more output than input per chunk

// The match finder's tables, as its MatchFinder_Create sizes them: a hash of 4-byte references whose
// size follows the dictionary (its highest bit, halved, and halved again above 2^24 entries for 4 and 5
// hashed bytes), the fixed 2- and 3-byte hashes beside it, and the son table of one reference per
// dictionary position (two for the binary tree), rounded up to 16 references.
constexpr uint64_t kFixedHashEntries = (1 << 10) + (1 << 16);
// The two-thread match finder's buffers: 2 hash blocks of 2^17 references and 16 tree blocks of 2^16.
constexpr uint64_t kMatchFinderThreadBuffers = (2 * (uint64_t{1} << 17) + 16 * (uint64_t{1} << 16)) * 4;
// The encoder's own state (its structure of about 130 KiB, the literal tables, the range coder's and
// LZMA2's chunk buffers), rounded up.
constexpr uint64_t kEncoderState = 512 * kKiB;

// Beside the SDK's allocations, each thread costs its touched stack, which the kernel may back with a
// huge page of 2 MiB: the worker's thread, and the match finder's two threads from 2 threads on.
constexpr uint64_t kThreadBytes = 2 * kMiB;

// The program itself: code, libraries, the C and C++ runtimes and their buffers (lfpack packing a tiny
// folder peaks at about 5 MiB of resident memory), with room to spare.
constexpr uint64_t kProgramBytes = 8 * kMiB;

uint64_t Add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t Multiply(uint64_t a, uint64_t b) {
  return b != 0 && a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max() : a * b;
}

uint64_t HashEntries(uint32_t dictSize, unsigned hashedBytes) {
  uint64_t hs = dictSize == 0 ? 0 : dictSize - 1;
  hs |= hs >> 1;
  hs |= hs >> 2;
  hs |= hs >> 4;
  hs |= hs >> 8;
  hs >>= 1;
  if (hs >= (uint64_t{1} << 24)) {
    hs >>= 1;  // 4 and 5 hashed bytes (the 3-byte hash, capped at 2^24, is not used here)
  }
  hs |= (1 << 16) - 1;
  if (hashedBytes >= 5) {
    hs |= (uint64_t{256} << 10) - 1;
  }
  return hs + 1 + kFixedHashEntries;
}

}  // namespace

uint64_t SdkEncoderBytes(uint32_t level, bool extreme, uint32_t dictSize, unsigned matchFinderThreads) {
  const EncoderProps props = LevelProps(level, extreme);
  const bool binaryTree = props.binaryTree != 0;
  const uint64_t sons = (uint64_t{dictSize} + 1) * (binaryTree ? 2 : 1);
  const uint64_t refs = (HashEntries(dictSize, binaryTree ? 4 : 5) + sons + 15) & ~uint64_t{15};
  uint64_t bytes = Add(refs * 4, kEncoderState);
  // The encoder runs its match finder in threads of its own only with the binary tree and the
  // optimising algorithm.
  if (matchFinderThreads >= 2 && binaryTree && props.algo != 0) {
    bytes = Add(bytes, kMatchFinderThreadBuffers);
  }
  return bytes;
}

unsigned EncoderMemory::Workers(unsigned threads) const { return WorkerCount(blocks, threads); }

size_t EncoderMemory::BlocksInFlight(unsigned threads) const { return lfencoder::BlocksInFlight(blocks, threads); }

uint64_t EncoderMemory::Total(unsigned threads) const {
  uint64_t total = fixed;
  const uint64_t worker = MatchFinderThreads(threads) == 2 ? Add(perWorker, matchFinderThread) : perWorker;
  total = Add(total, Multiply(Workers(threads), worker));
  total = Add(total, Multiply(BlocksInFlight(threads), perBlockInFlight));
  return total;
}

uint64_t BlockOutputBufferBound(uint64_t blockSize) {
  const uint64_t chunks = blockSize / kLzma2ChunkInput + 1;
  return Add(Add(blockSize, Multiply(chunks, kLzma2ChunkGrowth)), 1);
}

EncoderMemory EstimateEncoderMemoryParts(const EncoderOptions& options, uint64_t inputSize) {
  // The plan EncodeStream runs.
  const BlockPlan plan = PlanEncoding(inputSize, options.layout,
                                      Lzma2Dec_DictSize(std::min<uint8_t>(options.dictProp, kLzma2MaxDictProp)));
  EncoderMemory memory;
  memory.blocks = plan.blocks.size();
  uint64_t largestInput = 0;  // priming and block bytes of one block
  uint64_t largestBlock = 0;
  uint32_t largestDict = 0;
  for (size_t i = 0; i < plan.blocks.size(); ++i) {
    largestInput = std::max(largestInput, Add(plan.primeSizes[i], plan.blocks[i].size));
    largestBlock = std::max(largestBlock, plan.blocks[i].size);
    largestDict = std::max(largestDict, plan.dictSizes[i]);
  }
  memory.fixed = Add(kProgramBytes, plan.largestPrime);
  if (!plan.blocks.empty() && options.preset <= 9) {
    const uint64_t oneThread = SdkEncoderBytes(options.preset, options.extreme, largestDict, 1);
    const uint64_t twoThreads = SdkEncoderBytes(options.preset, options.extreme, largestDict, 2);
    memory.perWorker = Add(oneThread, kThreadBytes);
    memory.matchFinderThread = twoThreads == oneThread ? 0 : twoThreads - oneThread + 2 * kThreadBytes;
    memory.perBlockInFlight = Add(InputBufferBytes(largestInput), BlockOutputBufferBound(largestBlock));
  }
  return memory;
}

uint64_t EstimateEncoderMemory(const EncoderOptions& options, uint64_t inputSize, unsigned threads) {
  return EstimateEncoderMemoryParts(options, inputSize).Total(threads);
}

namespace {

unsigned LargestWithin(const EncoderMemory& memory, unsigned threads, uint64_t limit) {
  for (unsigned t = std::min(threads, kMaxThreads); t > 1; --t) {
    if (memory.Total(t) <= limit) {
      return t;
    }
  }
  return 1;
}

}  // namespace

unsigned ThreadsWithinMemory(const EncoderOptions& options, uint64_t inputSize, unsigned threads, uint64_t limit) {
  return LargestWithin(EstimateEncoderMemoryParts(options, inputSize), threads, limit);
}

ThreadChoice ChooseThreads(const EncoderMemory& memory, unsigned wanted, uint64_t memoryLimit, uint64_t usableMemory) {
  ThreadChoice choice;
  choice.oneThread = memory.Total(1);
  uint64_t share = usableMemory != 0 ? usableMemory / 4 : std::numeric_limits<uint64_t>::max();
  if (memoryLimit != 0) {
    share = usableMemory != 0 ? std::min(memoryLimit, usableMemory) : memoryLimit;
  }
  choice.threads = LargestWithin(memory, std::max(wanted, 1u), share);
  choice.fits =
      (memoryLimit == 0 || choice.oneThread <= memoryLimit) && (usableMemory == 0 || choice.oneThread <= usableMemory);
  return choice;
}

}  // namespace lfencoder
