// The encoder's memory estimate (tools/encoder/memory_estimate): its parts held against what the encoder
// really does (blocks read ahead, the LZMA SDK's own allocations for a block, the dictionary its blocks
// reach, the output buffer of a block that does not compress), and the thread count it leaves within a
// limit.
#include "tools/encoder/memory_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "7zTypes.h"

#include "lzma2/dict_prop.h"
#include "tools/encoder/block_encoder.h"
#include "tools/encoder/encoder.h"

namespace {

using lfencoder::Block;
using lfencoder::EncoderOptions;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * 1024;

// Bytes that do not compress. (The tests' LZMA2 helpers bring the decoder's SDK headers, whose types
// clash with the encoder SDK's allocator type used here.)
Bytes RandomBytes(size_t size, uint64_t seed) {
  std::mt19937_64 random(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) {
    b = static_cast<uint8_t>(random() >> 56);
  }
  return bytes;
}

// Lines of words and numbers: text that compresses, with matches near and far.
Bytes TextBytes(size_t size, uint64_t seed) {
  static const char* const kWords[] = {"setup", "file", "data", "window", "index", "block", "stream", "entry"};
  std::mt19937_64 random(seed);
  Bytes bytes;
  bytes.reserve(size + 32);
  while (bytes.size() < size) {
    const std::string line = std::string(kWords[random() % 8]) + " " + std::to_string(random() % 100000) + "\n";
    bytes.insert(bytes.end(), line.begin(), line.end());
  }
  bytes.resize(size);
  return bytes;
}

// The SDK's allocations counted: the bytes live at the peak.
struct CountingAlloc {
  ISzAlloc vt;
  std::mutex* mutex;
  std::map<void*, size_t>* sizes;
  uint64_t* live;
  uint64_t* peak;
};

void* CountedAlloc(ISzAllocPtr p, size_t size) {
  const CountingAlloc* self = reinterpret_cast<const CountingAlloc*>(p);
  void* address = std::malloc(size);
  if (address != nullptr) {
    std::lock_guard<std::mutex> lock(*self->mutex);
    (*self->sizes)[address] = size;
    *self->live += size;
    *self->peak = std::max(*self->peak, *self->live);
  }
  return address;
}

void CountedFree(ISzAllocPtr p, void* address) {
  const CountingAlloc* self = reinterpret_cast<const CountingAlloc*>(p);
  if (address == nullptr) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(*self->mutex);
    const auto it = self->sizes->find(address);
    ASSERT_NE(it, self->sizes->end());
    *self->live -= it->second;
    self->sizes->erase(it);
  }
  std::free(address);
}

// The most bytes the SDK's encoder has allocated at a time while the block encoder encodes `data` with
// `settings`, both allocators together.
uint64_t SdkPeakBytes(const Bytes& data, const lfencoder::BlockSettings& settings) {
  std::mutex mutex;
  std::map<void*, size_t> sizes;
  uint64_t live = 0;
  uint64_t peak = 0;
  const CountingAlloc counting{{CountedAlloc, CountedFree}, &mutex, &sizes, &live, &peak};
  {
    lfencoder::BlockEncoder encoder;
    encoder.UseAllocators(&counting.vt, &counting.vt);
    std::vector<uint8_t> out;
    std::atomic<uint64_t> encoded{0};
    std::string error;
    EXPECT_TRUE(encoder.Encode(data.data(), data.size(), 0, settings, out, encoded, error)) << error;
  }
  EXPECT_EQ(live, 0u) << "the encoder frees what it allocated";
  return peak;
}

// The encoder reads a block, hands it to a worker and writes it once it is encoded: the most blocks read
// and not yet written at any time are the blocks the estimate counts as held.
TEST(MemoryEstimateTest, BlocksHeldAtATimeAreTheOnesTheEncoderReadsAhead) {
  const Bytes input = TextBytes(9 * 20000 + 5, 11);
  EncoderOptions options;
  options.preset = 0;
  for (size_t blocks : {2u, 9u}) {
    const uint64_t blockSize = (input.size() + blocks - 1) / blocks;
    options.layout.clear();
    for (uint64_t at = 0; at < input.size(); at += blockSize) {
      options.layout.push_back(Block{std::min<uint64_t>(blockSize, input.size() - at), at == 0 ? 0 : 4096u});
    }
    ASSERT_EQ(options.layout.size(), blocks);
    for (unsigned threads : {1u, 2u, 3u, 5u}) {
      options.threads = threads;
      size_t position = 0;
      size_t read = 0;
      size_t written = 0;
      size_t mostHeld = 0;
      const lfencoder::InputReader reader = [&](uint8_t* buffer, size_t size, std::string&) {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(position), size, buffer);
        position += size;
        mostHeld = std::max(mostHeld, ++read - written);
        return true;
      };
      const lfencoder::OutputWriter writer = [&](const uint8_t*, size_t, std::string&) {
        ++written;  // one call per block, then one for the end byte
        return true;
      };
      std::string error;
      ASSERT_TRUE(lfencoder::EncodeStream(input.size(), reader, writer, options, nullptr, error)) << error;
      ASSERT_EQ(read, blocks);
      const lfencoder::EncoderMemory memory = lfencoder::EstimateEncoderMemoryParts(options, input.size());
      EXPECT_EQ(memory.blocks, blocks);
      EXPECT_EQ(memory.BlocksInFlight(threads), mostHeld) << blocks << " blocks, " << threads << " threads";
      EXPECT_EQ(memory.Workers(threads), std::min<size_t>(threads, blocks));
    }
  }
}

// The SDK's encoder allocates no more for a block than the estimate's figure for its level, dictionary and
// match finder threads, and not much less (its state is rounded up): the match finder's hash (halved above
// 2^24 entries), its son table (two references per position for the binary tree, one for the hash chain),
// and the second thread's buffers only where the encoder runs the match finder in a thread of its own.
TEST(MemoryEstimateTest, SdkEncoderBytesHoldTheSdksOwnAllocations) {
  struct Case {
    uint32_t level;
    bool extreme;
    size_t size;  // the dictionary: the block's size (the SDK's dictionary is cut to the input)
    unsigned matchFinderThreads;
    bool zeros;
  };
  const Case cases[] = {
      {0, false, 100 * kKiB, 1, false},    // hash chain, 5 hashed bytes: the smallest hash
      {2, false, 1 * kMiB + 1, 2, false},  // hash chain: no second match finder thread at any count
      {6, false, 1 * kMiB + 1, 1, false},  // binary tree
      {6, false, 1 * kMiB + 1, 2, false},  // and its match finder in a second thread
      {9, true, 1 * kMiB, 2, false},
      {0, true, 2 * kMiB, 2, false},   // --extreme: the binary tree and its thread at every level
      {1, false, 33 * kMiB, 1, true},  // a hash past 2^24 entries, halved
  };
  const uint64_t slack = 512 * kKiB;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << (c.extreme ? "e" : "") << ", " << c.size << " bytes, "
                                    << c.matchFinderThreads << " match finder threads");
    const Bytes data = c.zeros ? Bytes(c.size, 0) : TextBytes(c.size, 5);
    lfencoder::BlockSettings settings;
    settings.level = c.level;
    settings.extreme = c.extreme;
    settings.dictSize = static_cast<uint32_t>(c.size);
    settings.matchFinderThreads = c.matchFinderThreads;
    const uint64_t peak = SdkPeakBytes(data, settings);
    const uint64_t estimate =
        lfencoder::SdkEncoderBytes(c.level, c.extreme, static_cast<uint32_t>(c.size), c.matchFinderThreads);
    EXPECT_LE(peak, estimate);
    EXPECT_LT(estimate - std::min(peak, estimate), slack) << peak << " allocated";
  }
}

// Each worker holds one SDK encoder for the largest dictionary a block reaches (its priming and its own
// bytes, at most the decoder's dictionary), not the dictionary the header names, and its match finder's
// thread where the threads allow one per worker; each block held, its priming and input bytes (in whole
// huge pages) and its output buffer; the kept priming bytes once. The sizes follow the regular layout
// (RegularLayout, tested with the encoder): one solid block up to 16 MiB, two blocks up to 128 MiB, about
// 32 MiB blocks above, each after the first primed with up to 16 MiB.
TEST(MemoryEstimateTest, PartsFollowTheRegularLayout) {
  struct Case {
    uint32_t preset;
    bool extreme;
    uint8_t dictProp;
    uint64_t inputSize;
    size_t blocks;
    uint64_t dict;        // the largest encoder dictionary; 0: the largest priming and block bytes
    uint64_t blockInput;  // priming and block bytes of the largest block; 0: from the regular layout
    uint64_t block;       // the largest block, whose output buffer is held; 0: from the regular layout
    uint64_t kept;        // priming bytes kept for the next block
  };
  const Case cases[] = {
      {9, false, 28, 200 * kMiB, 6, 0, 0, 0, 16 * kMiB},
      {6, false, 22, 200 * kMiB, 6, 8 * kMiB, 0, 0, 8 * kMiB},
      {9, true, 30, 128 * kMiB + 1, 4, 0, 0, 0, 16 * kMiB},
      {0, false, 24, 128 * kMiB + 1, 4, 16 * kMiB, 0, 0, 16 * kMiB},
      {9, false, 28, 128 * kMiB, 2, 64 * kMiB, 77 * kMiB, 67 * kMiB, 16 * kMiB},
      {6, false, 22, 40 * kMiB, 2, 8 * kMiB, 0, 0, 8 * kMiB},
      {9, false, 28, 16 * kMiB, 1, 16 * kMiB, 16 * kMiB, 16 * kMiB, 0},
      {9, false, 28, 3 * kMiB, 1, 3 * kMiB, 3 * kMiB, 3 * kMiB, 0},
      {6, false, 22, 100 * kKiB, 1, 100 * kKiB, 100 * kKiB, 100 * kKiB, 0},
  };
  EncoderOptions options;
  const uint64_t program = lfencoder::EstimateEncoderMemoryParts(options, 0).fixed;
  // What a thread costs beside the SDK's allocations, the same for every worker and match finder thread.
  options.preset = 6;
  const uint64_t thread =
      lfencoder::EstimateEncoderMemoryParts(options, kMiB).perWorker - lfencoder::SdkEncoderBytes(6, false, kMiB, 1);
  EXPECT_GT(thread, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "preset " << c.preset << (c.extreme ? "e" : "") << " dict-prop "
                                    << int{c.dictProp} << " input " << c.inputSize);
    options.preset = c.preset;
    options.extreme = c.extreme;
    options.dictProp = c.dictProp;
    uint64_t blockInput = c.blockInput;
    uint64_t block = c.block;
    if (blockInput == 0) {
      const lfencoder::BlockPlan plan = lfencoder::PlanEncoding(c.inputSize, {}, Lzma2Dec_DictSize(c.dictProp));
      for (size_t i = 0; i < plan.blocks.size(); ++i) {
        blockInput = std::max(blockInput, plan.blocks[i].size + plan.primeSizes[i]);
        block = std::max(block, plan.blocks[i].size);
      }
    }
    const uint32_t dict = static_cast<uint32_t>(c.dict != 0 ? c.dict : blockInput);
    const lfencoder::EncoderMemory memory = lfencoder::EstimateEncoderMemoryParts(options, c.inputSize);
    EXPECT_EQ(memory.blocks, c.blocks);
    const uint64_t oneThread = lfencoder::SdkEncoderBytes(c.preset, c.extreme, dict, 1);
    const uint64_t twoThreads = lfencoder::SdkEncoderBytes(c.preset, c.extreme, dict, 2);
    EXPECT_EQ(memory.perWorker, oneThread + thread);
    EXPECT_EQ(memory.matchFinderThread, twoThreads == oneThread ? 0 : twoThreads - oneThread + 2 * thread);
    EXPECT_EQ(memory.matchFinderThread == 0, c.preset < 5 && !c.extreme) << "the hash chain has no thread";
    const uint64_t hugePages = (blockInput + 2 * kMiB - 1) / (2 * kMiB) * (2 * kMiB);
    EXPECT_EQ(memory.perBlockInFlight, hugePages + lfencoder::BlockOutputBufferBound(block));
    EXPECT_EQ(memory.fixed, program + c.kept);
    // From 1 to 2 threads: a solid block's one worker gains its match finder's thread; with blocks, a
    // second worker and up to two more blocks held, and both workers' match finders their threads.
    const uint64_t moreHeld = std::min<uint64_t>(c.blocks, 4) - std::min<uint64_t>(c.blocks, 2);
    EXPECT_EQ(memory.Total(2) - memory.Total(1),
              c.blocks == 1 ? memory.matchFinderThread
                            : memory.perWorker + 2 * memory.matchFinderThread + moreHeld * memory.perBlockInFlight);
    // Threads beyond one worker per block add nothing but a solid block's match-finder thread.
    const unsigned workers = static_cast<unsigned>(c.blocks);
    EXPECT_EQ(memory.Total(2 * workers) - memory.Total(workers), c.blocks == 1 ? memory.matchFinderThread : 0u);
  }
  const lfencoder::EncoderMemory empty = lfencoder::EstimateEncoderMemoryParts(options, 0);
  EXPECT_EQ(empty.blocks, 0u);
  EXPECT_EQ(empty.Workers(8), 1u);
  EXPECT_EQ(empty.Total(8), empty.fixed) << "no block, no encoder";
}

// The output buffer is reserved once for a block that does not compress: random bytes never make it grow
// (growing would hold two buffers at a time), at a level of each algorithm. Sizes around LZMA2's 64 KiB
// chunks.
TEST(MemoryEstimateTest, OutputBufferBoundHoldsTheOutputOfAnIncompressibleBlock) {
  const Bytes random = RandomBytes(1800 * kKiB, 23);
  for (const uint32_t level : {0u, 6u}) {
    lfencoder::BlockSettings settings;
    settings.level = level;
    settings.dictSize = 4 * kMiB;
    for (const uint64_t size : {uint64_t{1}, 64 * kKiB, 64 * kKiB + 1, 700 * kKiB, 1800 * kKiB}) {
      SCOPED_TRACE(testing::Message() << "level " << level << ", " << size << " bytes");
      lfencoder::BlockEncoder encoder;
      std::vector<uint8_t> out;
      std::atomic<uint64_t> encoded{0};
      std::string error;
      ASSERT_TRUE(encoder.Encode(random.data(), static_cast<size_t>(size), 0, settings, out, encoded, error)) << error;
      const uint64_t bound = lfencoder::BlockOutputBufferBound(size);
      EXPECT_GT(out.size(), size) << "random bytes do not compress";
      EXPECT_LE(out.size() + 1, bound) << "with the end byte";
      EXPECT_LE(out.capacity(), bound) << "the buffer grew";
    }
  }
}

// The largest thread count whose estimate fits, never more than asked, at least 1; threads beyond the
// block count take no memory and are not lowered.
TEST(MemoryEstimateTest, ThreadsWithinMemoryTakesTheLargestCountThatFits) {
  EncoderOptions options;
  options.preset = 9;
  options.dictProp = 28;
  const uint64_t input = 300 * kMiB;  // 10 blocks of about 30 MiB
  const lfencoder::EncoderMemory memory = lfencoder::EstimateEncoderMemoryParts(options, input);
  ASSERT_EQ(memory.blocks, 10u);
  for (unsigned t = 1; t < 10; ++t) {
    EXPECT_LT(memory.Total(t), memory.Total(t + 1)) << t;
  }
  // From 2 threads on every worker has its match finder's thread; beyond the blocks, threads cost nothing.
  EXPECT_EQ(memory.Total(10), memory.Total(64));
  // All 10 blocks are held from 5 threads on: a sixth thread adds one worker with its match finder's thread.
  EXPECT_EQ(memory.Total(5) + memory.perWorker + memory.matchFinderThread, memory.Total(6));
  EXPECT_EQ(lfencoder::EstimateEncoderMemory(options, input, 5), memory.Total(5));
  struct Case {
    unsigned threads;
    uint64_t limit;
    unsigned expected;
  };
  const Case cases[] = {
      {64, UINT64_MAX, 64},
      {64, memory.Total(10), 64},
      {64, memory.Total(10) - 1, 9},
      {8, memory.Total(5), 5},
      {8, memory.Total(6) - 1, 5},
      {8, memory.Total(6), 6},
      {8, memory.Total(5) - 1, 4},
      {8, memory.Total(2), 2},
      {8, memory.Total(2) - 1, 1},
      {8, memory.Total(1), 1},
      {8, memory.Total(1) - 1, 1},
      {8, 0, 1},
      {3, UINT64_MAX, 3},
      {1, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lfencoder::ThreadsWithinMemory(options, input, c.threads, c.limit), c.expected)
        << c.threads << " threads within " << c.limit;
  }
}

}  // namespace

// The thread choice of a run: within a --memory-limit given (never above the memory there is), else
// within a quarter of the memory there is; one thread when none fits; refused only when one thread needs
// more than the limit given or than all the memory there is.
TEST(MemoryEstimateTest, ChooseThreadsKeepsAQuarterAndRefusesOnlyWhatCannotFit) {
  EncoderOptions options;
  options.preset = 9;
  options.dictProp = 28;
  const uint64_t input = 300 * kMiB;  // 10 blocks: every thread up to 10 costs more
  const lfencoder::EncoderMemory memory = lfencoder::EstimateEncoderMemoryParts(options, input);
  ASSERT_EQ(memory.blocks, 10u);
  const auto total = [&memory](unsigned threads) { return memory.Total(threads); };
  const uint64_t one = total(1);
  struct Case {
    const char* what;
    unsigned wanted;
    uint64_t limit;   // --memory-limit; 0: none given
    uint64_t usable;  // the memory the process may use; 0: not known
    unsigned threads;
    bool fits;
  };
  const Case cases[] = {
      {"nothing known", 8, 0, 0, 8, true},
      {"a quarter of the memory", 8, 0, 4 * total(3) + 3, 3, true},
      {"a quarter, a byte short", 8, 0, 4 * total(3) - 1, 2, true},
      {"a quarter holds all", 8, 0, 4 * total(8), 8, true},
      {"one thread over the quarter, within the whole", 8, 0, 4 * one - 1, 1, true},
      {"one thread over the quarter, asked for one", 1, 0, 4 * one - 1, 1, true},
      {"one thread is all the memory", 8, 0, one, 1, true},
      {"one thread over all the memory", 8, 0, one - 1, 1, false},
      {"asked for one, over all the memory", 1, 0, one - 1, 1, false},
      {"the limit, not a quarter of it", 8, total(5), 0, 5, true},
      {"the limit above a quarter of the memory", 8, total(5), 4 * total(3), 5, true},
      {"the limit above all the memory", 8, total(5), total(3), 3, true},
      {"the limit fits one thread", 8, one, 0, 1, true},
      {"the limit a byte short of one thread", 8, one - 1, 0, 1, false},
      {"a limit of 1 KiB", 8, kKiB, 0, 1, false},
      {"a limit of 1 KiB, asked for one", 1, kKiB, 0, 1, false},
      {"a limit of 1 KiB on a large machine", 8, kKiB, UINT64_MAX, 1, false},
      {"a large limit, one thread over all the memory", 8, UINT64_MAX, one - 1, 1, false},
  };
  for (const Case& c : cases) {
    const lfencoder::ThreadChoice choice = lfencoder::ChooseThreads(memory, c.wanted, c.limit, c.usable);
    EXPECT_EQ(choice.threads, c.threads) << c.what;
    EXPECT_EQ(choice.fits, c.fits) << c.what;
    EXPECT_EQ(choice.oneThread, one) << c.what;
  }
}
