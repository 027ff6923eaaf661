// The block encoder (tools/encoder): one LZMA2 stream from blocks encoded on worker threads, read back by
// liblzma and by the stub's own decoder, the same bytes for any thread count.
#include "tools/encoder/encoder.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lzma2/dict_prop.h"
#include "tests/support/lzma2_test_util.h"
#include "tools/encoder/block_layout.h"

namespace {

using lfencoder::Block;
using lfencoder::EncoderOptions;
using lzma2test::Bytes;

// liblzma's raw decoder over the whole stream; false when it refuses it or the stream does not end there.
bool DecodeWithLiblzma(const Bytes& stream, uint8_t dictProp, Bytes& out) {
  lzma_options_lzma options{};
  options.dict_size = std::min<uint32_t>(Lzma2Dec_DictSize(dictProp), 1u << 30);
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&strm, filters) != LZMA_OK) {
    return false;
  }
  out.clear();
  strm.next_in = stream.data();
  strm.avail_in = stream.size();
  uint8_t buffer[65536];
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK) {
    strm.next_out = buffer;
    strm.avail_out = sizeof(buffer);
    ret = lzma_code(&strm, LZMA_FINISH);
    out.insert(out.end(), buffer, buffer + (sizeof(buffer) - strm.avail_out));
  }
  const bool all = strm.avail_in == 0;
  lzma_end(&strm);
  return ret == LZMA_STREAM_END && all;
}

Bytes Encode(const Bytes& input, const EncoderOptions& options) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(lfencoder::EncodeBuffer(input.data(), input.size(), options, out, error)) << error;
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// The chunk that starts at each block's first input byte: where the block's own chunks begin.
// Fails the test when a block does not start on a chunk boundary.
std::vector<lzma2test::Chunk> ChunksAtBlockStarts(const Bytes& stream, const std::vector<Block>& layout) {
  std::vector<lzma2test::Chunk> chunks;
  size_t end = 0;
  EXPECT_TRUE(lzma2test::WalkChunks(stream, chunks, &end));
  EXPECT_EQ(end + 1, stream.size()) << "one end marker, at the very end";
  std::vector<lzma2test::Chunk> starts;
  uint64_t unpacked = 0;  // decoded bytes before chunk c
  uint64_t blockStart = 0;
  size_t c = 0;
  for (const Block& block : layout) {
    while (c < chunks.size() && unpacked < blockStart) {
      unpacked += chunks[c].unpacked;
      ++c;
    }
    EXPECT_EQ(unpacked, blockStart) << "a chunk spans the start of the block at " << blockStart;
    if (c < chunks.size()) {
      starts.push_back(chunks[c]);
    }
    blockStart += block.size;
  }
  return starts;
}

bool ResetsDictionary(const lzma2test::Chunk& chunk) {
  return chunk.control == 0x01 || (chunk.control >= 0x80 && ((chunk.control >> 5) & 3) == 3);
}
// State reset with a new properties byte, dictionary kept; or stored bytes that keep the dictionary.
bool KeepsDictionary(const lzma2test::Chunk& chunk) {
  return chunk.control == 0x02 || (chunk.control >= 0x80 && ((chunk.control >> 5) & 3) == 2);
}

struct LayoutCase {
  const char* name;
  Bytes input;
  std::vector<Block> layout;
  uint8_t dictProp;
};

std::vector<LayoutCase> LayoutCases() {
  const Bytes text = lzma2test::TextBytes(300000, 1);
  const Bytes random = lzma2test::RandomBytes(150000, 2);
  return {
      {"one block", text, {{300000, 0}}, 20},
      {"primed blocks with the whole input before them", text, {{100000, 0}, {100000, 100000}, {100000, 200000}}, 20},
      {"unprimed block in the middle", text, {{100000, 0}, {100000, 0}, {100000, 65536}}, 20},
      {"incompressible block first", Concat({random, text}), {{150000, 0}, {300000, 150000}}, 20},
      {"incompressible block after a primed one", Concat({text, random}), {{300000, 0}, {150000, 65536}}, 20},
      // Block starts at odd offsets, priming shorter than the input before them: the decoder's position
      // count and the primed encoder's differ in their low bits.
      {"odd offsets, short priming", text, {{100001, 0}, {99999, 40000}, {33333, 65537}, {66667, 1}}, 20},
      {"priming longer than the dictionary", text, {{150000, 0}, {150000, 150000}}, 0},
      {"one-byte blocks", Bytes(text.begin(), text.begin() + 5), {{1, 0}, {1, 1}, {1, 0}, {2, 3}}, 16},
  };
}

TEST(EncoderTest, StreamsOfSeveralBlocksDecodeWithLiblzmaAndTheStubsDecoder) {
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.name);
    EncoderOptions options;
    options.dictProp = c.dictProp;
    options.layout = c.layout;
    const Bytes stream = Encode(c.input, options);
    Bytes decoded;
    EXPECT_TRUE(DecodeWithLiblzma(stream, c.dictProp, decoded));
    EXPECT_TRUE(decoded == c.input) << "liblzma gives other bytes";
    for (const size_t piece : {size_t{0}, size_t{4093}}) {
      const lzma2test::DecodeResult ours = lzma2test::DecodeInPieces(c.dictProp, stream, piece);
      EXPECT_TRUE(ours.ok) << ours.error;
      EXPECT_TRUE(ours.out == c.input) << "the stub's decoder gives other bytes, pieces of " << piece;
    }
  }
}

TEST(EncoderTest, PrimedBlocksKeepTheDictionaryAndUnprimedOnesResetIt) {
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.name);
    EncoderOptions options;
    options.dictProp = c.dictProp;
    options.layout = c.layout;
    const Bytes stream = Encode(c.input, options);
    const std::vector<lzma2test::Chunk> starts = ChunksAtBlockStarts(stream, c.layout);
    ASSERT_EQ(starts.size(), c.layout.size());
    uint64_t sinceReset = 0;
    for (size_t i = 0; i < c.layout.size(); ++i) {
      const uint32_t dict = lfencoder::EncoderDictSize(c.layout[i], Lzma2Dec_DictSize(c.dictProp));
      const bool primed = lfencoder::EffectivePrimeSize(c.layout[i], sinceReset, dict) > 0;
      if (primed) {
        EXPECT_TRUE(KeepsDictionary(starts[i])) << "block " << i << " control " << int{starts[i].control};
      } else {
        EXPECT_TRUE(ResetsDictionary(starts[i])) << "block " << i << " control " << int{starts[i].control};
      }
      sinceReset = (primed ? sinceReset : 0) + c.layout[i].size;
    }
  }
}

TEST(EncoderTest, TheIncompressibleBlockIsStoredAndAPrimedBlockStartsWithNewProperties) {
  const Bytes random = lzma2test::RandomBytes(150000, 7);
  const Bytes text = lzma2test::TextBytes(200000, 8);
  EncoderOptions options;
  options.dictProp = 20;
  options.layout = {{150000, 0}, {200000, 150000}};
  const Bytes stream = Encode(Concat({random, text}), options);
  const std::vector<lzma2test::Chunk> starts = ChunksAtBlockStarts(stream, options.layout);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].control, 0x01) << "stored chunk with dictionary reset";
  EXPECT_EQ(starts[1].control >> 5, 6) << "LZMA chunk, state reset and new properties, dictionary kept";
}

// A block primed with the input before it finds its matches there: a repeat of the primed bytes costs
// almost nothing, and the same block unprimed costs its full size.
TEST(EncoderTest, APrimedBlockReachesIntoTheInputBeforeIt) {
  const Bytes random = lzma2test::RandomBytes(100000, 13);
  const Bytes input = Concat({random, random});
  EncoderOptions options;
  options.dictProp = 20;
  for (const unsigned threads : {1u, 2u}) {
    options.threads = threads;
    options.layout = {{100000, 0}, {100000, 100000}};
    const Bytes primed = Encode(input, options);
    options.layout = {{100000, 0}, {100000, 0}};
    const Bytes unprimed = Encode(input, options);
    EXPECT_LT(primed.size(), 100000u + 1000u) << threads;
    EXPECT_GT(unprimed.size(), 200000u) << threads;
    for (const Bytes* stream : {&primed, &unprimed}) {
      Bytes decoded;
      EXPECT_TRUE(DecodeWithLiblzma(*stream, 20, decoded));
      EXPECT_TRUE(decoded == input);
      const lzma2test::DecodeResult ours = lzma2test::DecodeInPieces(20, *stream, 0);
      EXPECT_TRUE(ours.ok) << ours.error;
      EXPECT_TRUE(ours.out == input);
    }
  }
}

// The first `size` bytes of the .dll files of LF_PE_SAMPLE_DIR, by sorted name, one after another.
// Executables fill a match finder's hash table with many different 4-byte sequences that share buckets,
// so a different hash function changes which matches a search within its depth limit finds (made-up data
// of the same sizes has not shown it).
Bytes ExecutableBytes(size_t size) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(LF_PE_SAMPLE_DIR, ec)) {
    if (entry.path().extension() == ".dll") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  Bytes out;
  for (const std::filesystem::path& file : files) {
    if (out.size() >= size) {
      break;
    }
    Bytes content;
    if (lzma2test::ReadFileBytes(file.string(), content)) {
      out.insert(out.end(), content.begin(), content.end());
    }
  }
  EXPECT_GE(out.size(), size) << "not enough executables in " << LF_PE_SAMPLE_DIR;
  out.resize(std::min(out.size(), size));
  return out;
}

// `size` bytes of LF_PE_SAMPLE_DIR's file `name` from byte `offset` on.
Bytes SampleFileBytes(const char* name, size_t offset, size_t size) {
  Bytes content;
  EXPECT_TRUE(lzma2test::ReadFileBytes((std::filesystem::path(LF_PE_SAMPLE_DIR) / name).string(), content))
      << name << " is not in " << LF_PE_SAMPLE_DIR;
  EXPECT_GE(content.size(), offset + size) << name << " is shorter than the test takes";
  const auto begin = static_cast<std::ptrdiff_t>(std::min(offset, content.size()));
  const auto end = static_cast<std::ptrdiff_t>(std::min(offset + size, content.size()));
  return Bytes(content.begin() + begin, content.begin() + end);
}

// The match finder in a thread of its own (a solid block from 2 threads on) finds the same matches as in
// the encoder's thread, so the bytes do not depend on the thread count. The first cases are inputs on
// which the two match finders once differed, with the sizes before the SDK patch that made them agree;
// the others take the same path at the other levels and --extreme (the two-thread match finder reuses
// the binary tree's length of a match its hash finds, and must measure what the tree left).
TEST(EncoderTest, OneAndTwoMatchFinderThreadsGiveTheSameBytes) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: the .dll files one after another (ExecutableBytes), from the first byte
    size_t offset;     // in `file`
    size_t size;
    uint32_t preset;
    bool extreme;
    uint8_t dictProp;
  };
  const Case cases[] = {
      // Past 16 MiB of input with a dictionary as large, the two-thread match finder's hash table reaches
      // 2^24 entries, where it switched to another hash (before patch 01: 2,405,641 bytes with one thread,
      // 2,406,015 with two). Preset 5 is the lowest level whose match finder can run in a second thread.
      {"17 MiB of .dll files", nullptr, 0, size_t{17} << 20, 5, false, 26},
      // A match that the 3-byte hash finds and the binary tree's depth-limited search misses: one thread
      // measured it to its full length, two threads reported it with length 3 (before patch 03: 93,390
      // bytes either way, other bytes).
      {"512 KiB of msvcp60.dll", "msvcp60.dll", size_t{256} << 10, size_t{512} << 10, 6, false, 26},
      {"1 MiB of msvcp60.dll, preset 9", "msvcp60.dll", 0, size_t{1} << 20, 9, false, 24},
      {"1 MiB of user32.dll, preset 7", "user32.dll", size_t{2} << 20, size_t{1} << 20, 7, false, 24},
      {"512 KiB of shell32.dll, preset 5 --extreme (273 fast bytes)", "shell32.dll", size_t{4} << 20, size_t{512} << 10,
       5, true, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = c.file == nullptr ? ExecutableBytes(c.size) : SampleFileBytes(c.file, c.offset, c.size);
    ASSERT_EQ(input.size(), c.size);
    EncoderOptions options;
    options.preset = c.preset;
    options.extreme = c.extreme;
    options.dictProp = c.dictProp;
    options.layout = {{c.size, 0}};  // one block: its match finder gets a thread of its own from 2 threads on
    options.threads = 1;
    const Bytes one = Encode(input, options);
    options.threads = 2;
    const Bytes two = Encode(input, options);
    EXPECT_TRUE(one == two) << one.size() << " against " << two.size() << " bytes";
    Bytes decoded;
    EXPECT_TRUE(DecodeWithLiblzma(two, c.dictProp, decoded));
    EXPECT_TRUE(decoded == input);
  }
}

TEST(EncoderTest, SameBytesForAnyThreadCount) {
  const Bytes input =
      Concat({lzma2test::TextBytes(400000, 3), lzma2test::RandomBytes(70000, 4), lzma2test::TextBytes(130001, 5)});
  std::vector<Block> layout;
  for (uint64_t offset = 0; offset < input.size(); offset += 45013) {
    layout.push_back({std::min<uint64_t>(45013, input.size() - offset), offset == 0 ? uint64_t{0} : uint64_t{90000}});
  }
  ASSERT_GT(layout.size(), 10u);
  EncoderOptions options;
  options.dictProp = 22;
  options.layout = layout;
  options.threads = 1;
  const Bytes one = Encode(input, options);
  for (const unsigned threads : {2u, 3u, 8u, lfencoder::DefaultThreadCount()}) {
    options.threads = threads;
    EXPECT_TRUE(Encode(input, options) == one) << threads << " threads";
  }
  Bytes decoded;
  EXPECT_TRUE(DecodeWithLiblzma(one, 22, decoded));
  EXPECT_TRUE(decoded == input);
}

// The regular layout: one solid block up to 16 MiB; two blocks up to 128 MiB; above, an even number of
// blocks of about 32 MiB. Every block after the first is primed (with 16 MiB, or the whole first block
// when that is shorter), and the blocks are balanced: each one's own bytes plus 3/8 of its priming are
// the first block's bytes, up to the divisions' remainders.
TEST(EncoderTest, RegularLayoutIsSolidUpTo16MiBThenBalancedPrimedBlocks) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  struct Case {
    uint64_t inputSize;
    size_t blocks;
    uint64_t firstBlock;  // 0: not checked
    uint64_t primeSize;   // of the blocks after the first
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {1, 1, 1, 0},
      {16 * kMiB, 1, 16 * kMiB, 0},
      {16 * kMiB + 1, 2, (16 * kMiB + 1) * 8 / 13, (16 * kMiB + 1) * 8 / 13},
      {26 * kMiB - 1, 2, (26 * kMiB - 1) * 8 / 13, (26 * kMiB - 1) * 8 / 13},
      {26 * kMiB, 2, 16 * kMiB, 16 * kMiB},
      {64907561, 2, 0, 16 * kMiB},  // the 64.9 MB benchmark set
      {128 * kMiB, 2, 67 * kMiB, 16 * kMiB},
      {128 * kMiB + 1, 4, 0, 16 * kMiB},
      {160 * kMiB - 1, 4, 0, 16 * kMiB},
      {160 * kMiB, 6, 0, 16 * kMiB},
      {639000000, 20, 0, 16 * kMiB},
      {uint64_t{5} << 40, 163840, 0, 16 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputSize);
    const std::vector<Block> layout = lfencoder::RegularLayout(c.inputSize);
    std::string error;
    EXPECT_TRUE(lfencoder::CheckLayout(layout, c.inputSize, error)) << error;
    ASSERT_EQ(layout.size(), c.blocks);
    if (layout.empty()) {
      continue;
    }
    if (c.firstBlock != 0) {
      EXPECT_EQ(layout[0].size, c.firstBlock);
    }
    for (size_t i = 1; i < layout.size(); ++i) {
      EXPECT_EQ(layout[i].primeSize, c.primeSize) << "block " << i;
      const int64_t work = static_cast<int64_t>(layout[i].size + layout[i].primeSize * 3 / 8);
      EXPECT_LE(std::abs(static_cast<int64_t>(layout[0].size) - work), static_cast<int64_t>(layout.size()))
          << "block " << i;
      EXPECT_LE(layout[i].primeSize, layout[0].size) << "primed with input that is there";
      if (layout.size() > 2) {
        EXPECT_LT(layout[i].size, 41 * kMiB) << "block " << i;
        EXPECT_GT(layout[i].size, 20 * kMiB) << "block " << i;
      }
    }
  }
}

TEST(EncoderTest, SmallInputsGiveOneBlockAndEmptyInputOnlyTheEndMarker) {
  EXPECT_TRUE(Encode({}, EncoderOptions{}) == Bytes{0x00});
  // One block: the dictionary is reset once, at the start; the same bytes as that layout given explicitly.
  const Bytes text =
      Concat({lzma2test::TextBytes(300000, 9), lzma2test::RandomBytes(100000, 15), lzma2test::TextBytes(300000, 16)});
  EncoderOptions options;
  options.dictProp = 22;
  options.threads = 2;
  const Bytes stream = Encode(text, options);
  std::vector<lzma2test::Chunk> chunks;
  size_t end = 0;
  ASSERT_TRUE(lzma2test::WalkChunks(stream, chunks, &end));
  ASSERT_GT(chunks.size(), 2u);
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(ResetsDictionary(chunks[i]), i == 0) << "chunk " << i;
  }
  options.layout = {{text.size(), 0}};
  EXPECT_TRUE(Encode(text, options) == stream);
  Bytes decoded;
  EXPECT_TRUE(DecodeWithLiblzma(stream, 22, decoded));
  EXPECT_TRUE(decoded == text);
}

TEST(EncoderTest, PrimingIsCutToTheInputSinceTheLastResetAndToTheDictionary) {
  struct Case {
    uint64_t primeSize, sinceReset;
    uint32_t dict;
    uint64_t want;
  };
  const Case cases[] = {
      {1000, 500, 1 << 20, 500},       // no more than the input since the reset
      {1000, 1000, 1 << 20, 1000},     // all of it
      {1000, 1001, 1 << 20, 1000},     // the block's own priming length
      {1 << 20, 5 << 20, 4096, 4096},  // no more than the encoder's dictionary
      {0, 12345, 1 << 20, 0},          // unprimed
  };
  for (const Case& c : cases) {
    const Block block{1000, c.primeSize};
    EXPECT_EQ(lfencoder::EffectivePrimeSize(block, c.sinceReset, c.dict), c.want)
        << c.primeSize << " " << c.sinceReset << " " << c.dict;
  }
}

TEST(EncoderTest, RegularLayoutCoversTheInputAndPrimesEveryBlockButTheFirst) {
  const lfencoder::LayoutSizes sizes{1000, 300};
  for (const uint64_t total :
       {uint64_t{0}, uint64_t{1}, uint64_t{999}, uint64_t{1000}, uint64_t{1001}, uint64_t{5500}}) {
    const std::vector<Block> layout = lfencoder::PlanBlocks(total, sizes);
    std::string error;
    EXPECT_TRUE(lfencoder::CheckLayout(layout, total, error)) << total << ": " << error;
    EXPECT_EQ(layout.size(), (total + 999) / 1000);
    for (size_t i = 0; i < layout.size(); ++i) {
      EXPECT_EQ(layout[i].primeSize, i == 0 ? 0u : 300u);
      EXPECT_EQ(layout[i].size, i + 1 < layout.size() ? 1000u : total - 1000 * i);
    }
  }
}

TEST(EncoderTest, RefusesBadOptionsAndLayouts) {
  const Bytes input = lzma2test::TextBytes(1000, 10);
  struct Case {
    const char* name;
    EncoderOptions options;
  };
  std::vector<Case> cases;
  cases.push_back({"no threads", {}});
  cases.back().options.threads = 0;
  cases.push_back({"257 threads", {}});
  cases.back().options.threads = 257;
  cases.push_back({"preset 10", {}});
  cases.back().options.preset = 10;
  cases.push_back({"dictionary property 41", {}});
  cases.back().options.dictProp = 41;
  cases.push_back({"layout too short", {}});
  cases.back().options.layout = {{600, 0}, {399, 10}};
  cases.push_back({"layout too long", {}});
  cases.back().options.layout = {{600, 0}, {401, 10}};
  cases.push_back({"empty block", {}});
  cases.back().options.layout = {{600, 0}, {0, 10}, {400, 10}};
  cases.push_back({"first block primed", {}});
  cases.back().options.layout = {{1000, 10}};
  for (const Case& c : cases) {
    Bytes out;
    std::string error;
    EXPECT_FALSE(lfencoder::EncodeBuffer(input.data(), input.size(), c.options, out, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

TEST(EncoderTest, ReadAndWriteFailuresEndTheEncodingWithTheirReason) {
  const Bytes input = lzma2test::TextBytes(200000, 11);
  EncoderOptions options;
  options.threads = 2;
  options.layout = {{50000, 0}, {50000, 50000}, {50000, 50000}, {50000, 50000}};
  for (const unsigned failAt : {0u, 2u}) {
    size_t reads = 0;
    size_t position = 0;
    const lfencoder::InputReader read = [&](uint8_t* buffer, size_t n, std::string& error) {
      if (reads++ == failAt) {
        error = "cannot read x";
        return false;
      }
      std::copy(input.begin() + static_cast<std::ptrdiff_t>(position),
                input.begin() + static_cast<std::ptrdiff_t>(position + n), buffer);
      position += n;
      return true;
    };
    Bytes out;
    const lfencoder::OutputWriter write = [&](const uint8_t* p, size_t n, std::string&) {
      out.insert(out.end(), p, p + n);
      return true;
    };
    std::string error;
    EXPECT_FALSE(lfencoder::EncodeStream(input.size(), read, write, options, nullptr, error));
    EXPECT_EQ(error, "cannot read x");
    EXPECT_TRUE(out.empty() || out.back() != 0x00 || failAt == 0) << "no end marker after a failure";
  }
  for (const unsigned failAt : {0u, 3u, 4u}) {
    size_t position = 0;
    const lfencoder::InputReader read = [&](uint8_t* buffer, size_t n, std::string&) {
      std::copy(input.begin() + static_cast<std::ptrdiff_t>(position),
                input.begin() + static_cast<std::ptrdiff_t>(position + n), buffer);
      position += n;
      return true;
    };
    size_t writes = 0;
    const lfencoder::OutputWriter write = [&](const uint8_t*, size_t, std::string& error) {
      if (writes++ == failAt) {
        error = "disk full";
        return false;
      }
      return true;
    };
    std::string error;
    EXPECT_FALSE(lfencoder::EncodeStream(input.size(), read, write, options, nullptr, error)) << failAt;
    EXPECT_EQ(error, "disk full");
    EXPECT_EQ(writes, failAt + 1) << "nothing written after the failed write";
  }
}

TEST(EncoderTest, ProgressCountsUpToTheInputSizeOnTheCallingThread) {
  const Bytes input = lzma2test::TextBytes(300000, 12);
  EncoderOptions options;
  options.threads = 2;
  options.layout = {{100000, 0}, {100000, 100000}, {100000, 100000}};
  std::vector<uint64_t> seen;
  size_t position = 0;
  const lfencoder::InputReader read = [&](uint8_t* buffer, size_t n, std::string&) {
    std::copy(input.begin() + static_cast<std::ptrdiff_t>(position),
              input.begin() + static_cast<std::ptrdiff_t>(position + n), buffer);
    position += n;
    return true;
  };
  const lfencoder::OutputWriter write = [](const uint8_t*, size_t, std::string&) { return true; };
  const lfencoder::ProgressReporter progress = [&](uint64_t encoded, uint64_t total) {
    EXPECT_EQ(total, input.size());
    seen.push_back(encoded);
  };
  std::string error;
  ASSERT_TRUE(lfencoder::EncodeStream(input.size(), read, write, options, progress, error)) << error;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), input.size());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(EncoderTest, DefaultThreadCountIsAtLeastOne) {
  const unsigned n = lfencoder::DefaultThreadCount();
  EXPECT_GE(n, 1u);
  EXPECT_LE(n, lfencoder::kMaxThreads);
}

}  // namespace
