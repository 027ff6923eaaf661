// Lzma2Stream, the push wrapper over the chunk decoder: its states, its failure codes, the blocks it
// hands to the sink, and what it does with bytes after the end marker or without one.
#include "extract/lzma2_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tests/support/lzma2_test_util.h"

// The decoder state is allocated with the non-throwing operator new; this replacement can be told to
// refuse, to show what Init does then. Otherwise it behaves like the standard one.
namespace {
bool g_refuseNothrowNew = false;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_refuseNothrowNew) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using lzma2test::Bytes;

// A code that none of the calls below gives, to see what a refused Feed leaves alone.
constexpr Lzma2Fault kMarker = Lzma2Fault::kFailed;

// A sink that records every block and can refuse the n-th call.
struct RecordingSink {
  std::vector<uint64_t> blocks;
  Bytes bytes;
  int refuseAt = -1;
  DecodedBlockSink Fn() {
    return [this](const uint8_t* data, uint64_t size) {
      const int n = static_cast<int>(blocks.size());
      blocks.push_back(size);
      bytes.insert(bytes.end(), data, data + size);
      return n != refuseAt;
    };
  }
};

TEST(Lzma2Stream, PropertyAbove40FailsInitAndEveryFeed) {
  for (int prop : {41, 42, 255}) {
    Lzma2Stream s;
    EXPECT_FALSE(s.Init(static_cast<uint8_t>(prop)));
    EXPECT_EQ(s.lastFault, Lzma2Fault::kBadDictProp);
    EXPECT_TRUE(s.failed);
    RecordingSink sink;
    const Bytes stream = lzma2test::StoredStream({1, 2, 3});
    s.lastFault = kMarker;
    EXPECT_FALSE(s.Feed(stream.data(), stream.size(), sink.Fn()));
    EXPECT_EQ(s.lastFault, kMarker) << "a refused Feed leaves the code alone";
    EXPECT_TRUE(sink.blocks.empty());
  }
}

// Property 40 asks for a dictionary of 4 GiB - 1 byte. Whether that can be had depends on the machine
// (on Linux the allocation is only reserved, its pages are touched as they are used); either way Init
// gives a clear answer, and when it succeeds the decoder works.
TEST(Lzma2Stream, Property40IsAcceptedWhenTheMemoryCanBeHad) {
  Lzma2Stream s;
  const bool allocated = s.Init(40);
  RecordProperty("dictionary_4GiB", allocated ? "allocated" : "refused");
  if (!allocated) {
    EXPECT_EQ(s.lastFault, Lzma2Fault::kBadDictProp);
    EXPECT_TRUE(s.failed);
    return;
  }
  EXPECT_EQ(s.decoder->decoder.dicBufSize, SizeT(0xFFFFFFFFu));
  const Bytes data = lzma2test::RandomBytes(100000, 5);
  const Bytes stream = lzma2test::StoredStream(data);
  RecordingSink sink;
  EXPECT_TRUE(s.Feed(stream.data(), stream.size(), sink.Fn()));
  EXPECT_EQ(sink.bytes, data);
}

TEST(Lzma2Stream, DecoderStateThatCannotBeAllocatedLeavesTheStreamEmpty) {
  Lzma2Stream s;
  g_refuseNothrowNew = true;
  const bool ok = s.Init(0);
  g_refuseNothrowNew = false;
  EXPECT_FALSE(ok);
  EXPECT_EQ(s.lastFault, Lzma2Fault::kNoMemory);
  EXPECT_EQ(s.decoder, nullptr);
  EXPECT_FALSE(s.failed) << "the empty state, not the failed one";
  const Bytes stream = lzma2test::StoredStream({1, 2, 3});
  RecordingSink sink;
  EXPECT_FALSE(s.Feed(stream.data(), stream.size(), sink.Fn()));
  EXPECT_EQ(s.lastFault, Lzma2Fault::kNoMemory);
  EXPECT_TRUE(sink.blocks.empty());
}

TEST(Lzma2Stream, FeedBeforeInitRefusesWithoutCode) {
  Lzma2Stream s;
  const Bytes stream = lzma2test::StoredStream({1, 2, 3});
  RecordingSink sink;
  EXPECT_FALSE(s.Feed(stream.data(), stream.size(), sink.Fn()));
  EXPECT_EQ(s.lastFault, Lzma2Fault::kNone);
  EXPECT_TRUE(sink.blocks.empty());
}

TEST(Lzma2Stream, InitPreparesAZeroFilledOutputBlock) {
  Lzma2Stream s;
  ASSERT_TRUE(s.Init(16));
  EXPECT_EQ(s.outputBlock, Bytes(kLzma2OutputBlockSize, 0));
  EXPECT_EQ(s.decoder->decoder.dicBufSize, SizeT(1) << 20);
  EXPECT_FALSE(s.failed);
}

// A Feed of zero bytes returns at once. The decoder is put into its failed phase first: had Feed called
// it, the call would have failed the stream.
TEST(Lzma2Stream, ZeroByteFeedCallsNeitherDecoderNorSink) {
  Lzma2Stream s;
  ASSERT_TRUE(s.Init(0));
  const Bytes stream = lzma2test::StoredStream(lzma2test::RandomBytes(1000, 6));
  RecordingSink sink;
  ASSERT_TRUE(s.Feed(stream.data(), 500, sink.Fn()));
  const size_t blocksBefore = sink.blocks.size();
  const SizeT posBefore = s.decoder->decoder.dicPos;
  EXPECT_TRUE(s.Feed(stream.data() + 500, 0, sink.Fn()));
  EXPECT_EQ(s.decoder->decoder.dicPos, posBefore);
  EXPECT_EQ(sink.blocks.size(), blocksBefore);
  s.decoder->phase = kLzma2Error;
  EXPECT_TRUE(s.Feed(stream.data() + 500, 0, sink.Fn()));
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.lastFault, Lzma2Fault::kNone);
  EXPECT_EQ(sink.blocks.size(), blocksBefore);
}

// Every pass hands at most 262,144 bytes to the sink in one call; a whole stream in one piece comes out
// in full blocks but the last, whatever the dictionary size (the ring wraps inside a pass).
TEST(Lzma2Stream, BlocksAreFullAndAtMost256KiB) {
  const Bytes data = lzma2test::RandomBytes(1000000, 7);
  const Bytes stream = lzma2test::StoredStream(data);
  for (uint8_t prop : {uint8_t(0), uint8_t(1), uint8_t(18)}) {
    Lzma2Stream s;
    ASSERT_TRUE(s.Init(prop));
    RecordingSink sink;
    ASSERT_TRUE(s.Feed(stream.data(), stream.size(), sink.Fn()));
    EXPECT_EQ(sink.bytes, data) << int(prop);
    ASSERT_EQ(sink.blocks.size(), 4u) << int(prop);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(sink.blocks[i], kLzma2OutputBlockSize);
    EXPECT_EQ(sink.blocks[3], data.size() - 3 * kLzma2OutputBlockSize);
  }
}

TEST(Lzma2Stream, AnyPieceSizeGivesTheSameBytes) {
  const Bytes data = lzma2test::RandomBytes(300000, 8);
  const Bytes stream = lzma2test::StoredStream(data);
  for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(65539), size_t(262147), size_t(1) << 20}) {
    const lzma2test::DecodeResult r = lzma2test::DecodeInPieces(0, stream, piece);
    EXPECT_TRUE(r.ok) << piece;
    EXPECT_EQ(r.out, data) << piece;
    EXPECT_LE(r.largestBlock, kLzma2OutputBlockSize);
  }
}

TEST(Lzma2Stream, EmptySinkIsNotCalledAndDecodingGoesOn) {
  const Bytes data = lzma2test::RandomBytes(300000, 9);
  const Bytes stream = lzma2test::StoredStream(data);
  Lzma2Stream s;
  ASSERT_TRUE(s.Init(0));
  EXPECT_TRUE(s.Feed(stream.data(), 100000, DecodedBlockSink()));
  RecordingSink sink;
  EXPECT_TRUE(s.Feed(stream.data() + 100000, stream.size() - 100000, sink.Fn()));
  EXPECT_EQ(sink.bytes, Bytes(data.end() - static_cast<long>(sink.bytes.size()), data.end()));
  EXPECT_GT(sink.bytes.size(), 190000u);
}

TEST(Lzma2Stream, BytesAfterTheEndMarkerAreIgnored) {
  const Bytes data = lzma2test::RandomBytes(70000, 10);
  const Bytes stream = lzma2test::StoredStream(data);
  // Trailing bytes that would each be a damaged chunk if they were read.
  const Bytes trailing = {0x03, 0x7F, 0x80, 0x00, 0xFF, 0x02, 0x00};
  for (size_t piece : {size_t(0), size_t(1), size_t(5)}) {
    Bytes withTail = stream;
    for (int i = 0; i < 100; ++i) withTail.insert(withTail.end(), trailing.begin(), trailing.end());
    const lzma2test::DecodeResult r = lzma2test::DecodeInPieces(0, withTail, piece);
    EXPECT_TRUE(r.ok) << piece << ": " << r.error;
    EXPECT_EQ(r.out, data) << piece;
  }
}

TEST(Lzma2Stream, MissingEndMarkerIsAccepted) {
  const Bytes data = lzma2test::RandomBytes(70000, 11);
  Bytes stream = lzma2test::StoredStream(data);
  stream.pop_back();
  for (size_t piece : {size_t(0), size_t(1), size_t(4096)}) {
    const lzma2test::DecodeResult r = lzma2test::DecodeInPieces(0, stream, piece);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, data);
  }
}

// The pass that meets the damage delivers nothing, earlier passes delivered theirs, and the stream stays
// failed.
TEST(Lzma2Stream, DamageFailsThePassAndEveryLaterFeed) {
  const Bytes data = lzma2test::RandomBytes(300000, 12);
  Bytes stream;
  lzma2test::AppendStored(stream, data, true);
  stream.push_back(0x03);
  Lzma2Stream s;
  ASSERT_TRUE(s.Init(0));
  RecordingSink sink;
  EXPECT_FALSE(s.Feed(stream.data(), stream.size(), sink.Fn()));
  EXPECT_EQ(s.lastFault, Lzma2Fault::kDamaged);
  EXPECT_TRUE(s.failed);
  // One full pass went out; the second pass (the remaining 37,856 bytes and the bad control byte) did not.
  ASSERT_EQ(sink.blocks.size(), 1u);
  EXPECT_EQ(sink.bytes, Bytes(data.begin(), data.begin() + static_cast<long>(kLzma2OutputBlockSize)));
  const Bytes good = lzma2test::StoredStream({1, 2, 3});
  s.lastFault = kMarker;
  EXPECT_FALSE(s.Feed(good.data(), good.size(), sink.Fn()));
  EXPECT_EQ(s.lastFault, kMarker);
  EXPECT_EQ(sink.blocks.size(), 1u);
}

TEST(Lzma2Stream, RefusingSinkFailsTheStream) {
  const Bytes data = lzma2test::RandomBytes(600000, 13);
  const Bytes stream = lzma2test::StoredStream(data);
  for (int refuseAt : {0, 1}) {
    Lzma2Stream s;
    ASSERT_TRUE(s.Init(0));
    RecordingSink sink;
    sink.refuseAt = refuseAt;
    EXPECT_FALSE(s.Feed(stream.data(), stream.size(), sink.Fn()));
    EXPECT_EQ(s.lastFault, Lzma2Fault::kSinkRefused);
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(sink.blocks.size(), static_cast<size_t>(refuseAt + 1)) << "no sink call after the refusal";
    const size_t calls = sink.blocks.size();
    EXPECT_FALSE(s.Feed(stream.data(), stream.size(), sink.Fn()));
    EXPECT_FALSE(s.Feed(stream.data(), 0, sink.Fn()));
    EXPECT_EQ(sink.blocks.size(), calls);
    EXPECT_EQ(s.lastFault, Lzma2Fault::kSinkRefused);
  }
}

}  // namespace
