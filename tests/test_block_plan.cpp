// The encoder's plan (tools/encoder/block_layout.h), which EncodeStream runs and the memory estimate
// prices: each block's priming cut to the input since the last dictionary reset and to the block's
// dictionary, each block's dictionary cut to what it can see, and the workers and blocks in flight a
// thread count takes.
#include "tools/encoder/block_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using lfencoder::Block;

constexpr uint64_t kMiB = 1024 * 1024;

TEST(BlockPlan, PrimingAndDictionariesOfEachBlock) {
  struct Case {
    const char* name;
    uint64_t inputSize;
    std::vector<Block> layout;  // empty: the regular one
    uint32_t decoderDict;
    std::vector<Block> blocks;
    std::vector<uint64_t> primes;
    std::vector<uint32_t> dicts;
    uint64_t largestPrime;
  };
  const Case cases[] = {
      {"no input", 0, {}, 8 * kMiB, {}, {}, {}, 0},
      {"one solid block, its dictionary the smallest", 1000, {}, 8 * kMiB, {{1000, 0}}, {0}, {4096}, 0},
      {"four regular blocks above 128 MiB, balanced, priming cut to the dictionary",
       130 * kMiB,
       {},
       8 * kMiB,
       {{37 * kMiB, 0}, {31 * kMiB, 16 * kMiB}, {31 * kMiB, 16 * kMiB}, {31 * kMiB, 16 * kMiB}},
       {0, 8 * kMiB, 8 * kMiB, 8 * kMiB},
       {8 * kMiB, 8 * kMiB, 8 * kMiB, 8 * kMiB},
       8 * kMiB},
      {"two regular blocks of a mid-size input, the second primed with all of the first",
       20 * kMiB,
       {},
       64 * kMiB,
       {{12905550, 0}, {20 * kMiB - 12905550, 12905550}},
       {0, 12905550},
       {12905550, 20 * kMiB},
       12905550},
      {"two regular blocks up to 128 MiB, the second primed with 16 MiB",
       128 * kMiB,
       {},
       64 * kMiB,
       {{67 * kMiB, 0}, {61 * kMiB, 16 * kMiB}},
       {0, 16 * kMiB},
       {64 * kMiB, 64 * kMiB},
       16 * kMiB},
      {"priming cut to the input since a reset",
       250,
       {{100, 0}, {50, 30}, {40, 0}, {60, 100}},
       1 * kMiB,
       {{100, 0}, {50, 30}, {40, 0}, {60, 100}},
       {0, 30, 0, 40},
       {4096, 4096, 4096, 4096},
       40},
      {"dictionary cut to the decoder's, priming to the dictionary",
       20000,
       {{10000, 0}, {10000, 8000}},
       4096,
       {{10000, 0}, {10000, 8000}},
       {0, 4096},
       {4096, 4096},
       4096},
      {"dictionary cut to the bytes a block sees",
       3 * kMiB,
       {{1 * kMiB, 0}, {2 * kMiB, 512 * 1024}},
       64 * kMiB,
       {{1 * kMiB, 0}, {2 * kMiB, 512 * 1024}},
       {0, 512 * 1024},
       {1 * kMiB, 2 * kMiB + 512 * 1024},
       512 * 1024},
  };
  for (const Case& c : cases) {
    const lfencoder::BlockPlan plan = lfencoder::PlanEncoding(c.inputSize, c.layout, c.decoderDict);
    ASSERT_EQ(plan.blocks.size(), c.blocks.size()) << c.name;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(plan.blocks[i].size, c.blocks[i].size) << c.name << ", block " << i;
      EXPECT_EQ(plan.blocks[i].primeSize, c.blocks[i].primeSize) << c.name << ", block " << i;
    }
    EXPECT_EQ(plan.primeSizes, c.primes) << c.name;
    EXPECT_EQ(plan.dictSizes, c.dicts) << c.name;
    EXPECT_EQ(plan.largestPrime, c.largestPrime) << c.name;
  }
}

TEST(BlockPlan, WorkersAndBlocksInFlightForAThreadCount) {
  struct Case {
    size_t blocks;
    unsigned threads;
    unsigned workers;
    size_t inFlight;
    unsigned matchFinderThreads;
  };
  const Case cases[] = {
      {0, 8, 1, 0, 2},  // no block: one worker that gets nothing
      {1, 1, 1, 1, 1},  // one thread: one worker, its match finder in the same thread
      {1, 2, 1, 1, 2},  // one block: one worker, its match finder in a second thread
      {1, 8, 1, 1, 2},  // whatever the threads
      {2, 2, 2, 2, 2},  // two workers on two threads: each match finder in a thread of its own too
      {2, 3, 2, 2, 2},          {2, 4, 2, 2, 2}, {3, 2, 2, 3, 2},  // two per worker, at most the blocks
      {10, 2, 2, 4, 2},                                            // two per worker
      {10, 256, 10, 10, 2},                                        // at most one worker per block
      {1000, 300, 256, 512, 2},                                    // at most kMaxThreads workers
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lfencoder::WorkerCount(c.blocks, c.threads), c.workers) << c.blocks << " blocks, " << c.threads;
    EXPECT_EQ(lfencoder::BlocksInFlight(c.blocks, c.threads), c.inFlight) << c.blocks << " blocks, " << c.threads;
    EXPECT_EQ(lfencoder::MatchFinderThreads(c.threads), c.matchFinderThreads) << c.threads << " threads";
  }
}

}  // namespace
