// The encoder's memory estimate (tools/encoder/memory_estimate): its parts held against what the encoder
// really does (blocks read ahead, the dictionary its blocks reach, the output buffer of a block that does
// not compress), and the thread count it leaves within a limit.
#include "tools/encoder/memory_estimate.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "tests/support/lzma2_test_util.h"
#include "tools/encoder/block_encoder.h"
#include "tools/encoder/encoder.h"

namespace {

using lfencoder::Block;
using lfencoder::EncoderOptions;
using lzma2test::Bytes;

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * 1024;

uint64_t LiblzmaEncoderBytes(uint32_t preset, bool extreme, uint64_t dictSize) {
  lzma_options_lzma lzma{};
  EXPECT_FALSE(lzma_lzma_preset(&lzma, preset | (extreme ? LZMA_PRESET_EXTREME : 0u)));
  lzma.dict_size = static_cast<uint32_t>(dictSize);
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
  return lzma_raw_encoder_memusage(filters);
}

// The encoder reads a block, hands it to a worker and writes it once it is encoded: the most blocks read
// and not yet written at any time are the blocks the estimate counts as held.
TEST(MemoryEstimateTest, BlocksHeldAtATimeAreTheOnesTheEncoderReadsAhead) {
  const Bytes input = lzma2test::TextBytes(9 * 20000 + 5, 11);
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

// Each worker holds liblzma's encoder for the largest dictionary a block reaches (its priming and its own
// bytes, at most the decoder's dictionary), not the dictionary the header names; each block held, its
// priming and input bytes and its output buffer; the kept priming bytes once.
TEST(MemoryEstimateTest, PartsFollowTheRegularLayout) {
  struct Case {
    uint32_t preset;
    bool extreme;
    uint8_t dictProp;
    uint64_t inputSize;
    size_t blocks;
    uint64_t dict;         // the largest encoder dictionary
    uint64_t blockInput;   // priming and block bytes of the largest block
    uint64_t outputBound;  // the output buffer of its block
    uint64_t kept;         // priming bytes kept for the next block
  };
  const Case cases[] = {
      {9, false, 28, 40 * kMiB, 5, 16 * kMiB, 16 * kMiB, 16 * kMiB, 8 * kMiB},
      {9, true, 30, 40 * kMiB + 1, 6, 16 * kMiB, 16 * kMiB, 16 * kMiB, 8 * kMiB},
      {6, false, 28, 40 * kMiB, 3, 20 * kMiB, 20 * kMiB, 32 * kMiB, 4 * kMiB},
      {6, false, 22, 40 * kMiB, 3, 8 * kMiB, 20 * kMiB, 32 * kMiB, 4 * kMiB},
      {0, false, 24, 40 * kMiB, 3, 16 * kMiB, 20 * kMiB, 32 * kMiB, 4 * kMiB},
      {9, false, 28, 3 * kMiB, 1, 3 * kMiB, 3 * kMiB, 4 * kMiB, 0},
      {6, false, 22, 100 * kKiB, 1, 100 * kKiB, 100 * kKiB, 1 * kMiB, 0},
  };
  EncoderOptions options;
  const uint64_t program = lfencoder::EstimateEncoderMemoryParts(options, 0).fixed;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "preset " << c.preset << (c.extreme ? "e" : "") << " dict-prop "
                                    << int{c.dictProp} << " input " << c.inputSize);
    options.preset = c.preset;
    options.extreme = c.extreme;
    options.dictProp = c.dictProp;
    const lfencoder::EncoderMemory memory = lfencoder::EstimateEncoderMemoryParts(options, c.inputSize);
    EXPECT_EQ(memory.blocks, c.blocks);
    EXPECT_EQ(memory.perWorker, LiblzmaEncoderBytes(c.preset, c.extreme, c.dict));
    EXPECT_EQ(memory.perBlockInFlight, c.blockInput + c.outputBound);
    EXPECT_EQ(memory.fixed, program + c.kept);
  }
  const lfencoder::EncoderMemory empty = lfencoder::EstimateEncoderMemoryParts(options, 0);
  EXPECT_EQ(empty.blocks, 0u);
  EXPECT_EQ(empty.Workers(8), 1u);
  EXPECT_EQ(empty.Total(8), empty.fixed) << "no block, no encoder";
}

// A block that does not compress grows the block encoder's output buffer the furthest: it never passes the
// bound, and the bound is no more than one step of the buffer's growth above it. Sizes around the buffer's
// steps of 1 and 2 MiB.
TEST(MemoryEstimateTest, OutputBufferBoundHoldsTheBufferOfAnIncompressibleBlock) {
  const Bytes random = lzma2test::RandomBytes(1800 * kKiB, 23);
  lfencoder::BlockSettings settings;
  settings.preset = 0;
  settings.dictSize = 4 * kMiB;
  for (const uint64_t size : {uint64_t{1}, 64 * kKiB + 1, 700 * kKiB, 767 * kKiB, 770 * kKiB, 1800 * kKiB}) {
    lfencoder::BlockEncoder encoder;
    std::vector<uint8_t> out;
    std::atomic<uint64_t> encoded{0};
    std::string error;
    ASSERT_TRUE(encoder.Encode(random.data(), static_cast<size_t>(size), 0, settings, out, encoded, error)) << error;
    const uint64_t bound = lfencoder::BlockOutputBufferBound(size);
    EXPECT_LE(out.capacity(), bound) << size;
    EXPECT_LE(bound, 2 * std::max<uint64_t>(out.capacity(), kMiB)) << size;
  }
}

// The largest thread count whose estimate fits, never more than asked, at least 1; threads beyond the
// block count take no memory and are not lowered.
TEST(MemoryEstimateTest, ThreadsWithinMemoryTakesTheLargestCountThatFits) {
  EncoderOptions options;
  options.preset = 9;
  options.dictProp = 28;
  const uint64_t input = 100 * kMiB;  // 13 blocks of 8 MiB
  const lfencoder::EncoderMemory memory = lfencoder::EstimateEncoderMemoryParts(options, input);
  ASSERT_EQ(memory.blocks, 13u);
  for (unsigned t = 1; t < 13; ++t) {
    EXPECT_LT(memory.Total(t), memory.Total(t + 1)) << t;
  }
  EXPECT_EQ(memory.Total(13), memory.Total(64));
  EXPECT_EQ(lfencoder::EstimateEncoderMemory(options, input, 5), memory.Total(5));
  struct Case {
    unsigned threads;
    uint64_t limit;
    unsigned expected;
  };
  const Case cases[] = {
      {64, UINT64_MAX, 64},
      {64, memory.Total(13), 64},
      {64, memory.Total(13) - 1, 12},
      {8, memory.Total(5), 5},
      {8, memory.Total(5) + memory.perWorker, 5},
      {8, memory.Total(5) - 1, 4},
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
