// The LZMA2 chunk decoder on its own: its hold on the SDK's decoder state, dictionary sizes, allocation, the chunk
// rules that can be seen without an encoder, resumption at every byte, the ring dictionary and the end marker.
#include "lzma2/chunk_decoder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lzma2/sdk_state.h"
#include "tests/support/lzma2_test_util.h"

namespace {

using lzma2test::Bytes;

// Allocator over malloc/free that counts live blocks and can refuse the n-th request.
struct CountingAlloc {
  ISzAlloc vt;
  int live = 0;
  int requests = 0;
  int failAt = -1;  // 0-based request number to refuse
  size_t lastSize = 0;
};

// The SDK hands back the ISzAlloc it was given: the first member of a CountingAlloc that is not const.
CountingAlloc* Self(ISzAllocPtr p) { return const_cast<CountingAlloc*>(reinterpret_cast<const CountingAlloc*>(p)); }

void* CountingAllocFn(ISzAllocPtr p, size_t size) {
  CountingAlloc* a = Self(p);
  const int n = a->requests++;
  a->lastSize = size;
  if (n == a->failAt) return nullptr;
  void* block = std::malloc(size);
  if (block != nullptr) ++a->live;
  return block;
}

void CountingFreeFn(ISzAllocPtr p, void* address) {
  CountingAlloc* a = Self(p);
  if (address != nullptr) --a->live;
  std::free(address);
}

CountingAlloc MakeAlloc() {
  CountingAlloc a;
  a.vt.Alloc = CountingAllocFn;
  a.vt.Free = CountingFreeFn;
  return a;
}

ISzAlloc* Vt(CountingAlloc& a) { return &a.vt; }

// Decodes a stream with a ring of the decoder's own size, giving it `inStep` input bytes and `outStep`
// bytes of output room per call. Returns the last result; out receives the produced bytes.
SRes DecodeStepwise(CLzma2Dec& dec, const Bytes& stream, size_t inStep, size_t outStep, Bytes& out,
                    size_t* consumedTotal = nullptr, ELzmaStatus* lastStatus = nullptr) {
  size_t pos = 0;
  SRes res = SZ_OK;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  int idle = 0;
  while (idle < 3) {
    CLzmaDec& d = dec.decoder;
    if (d.dicPos == d.dicBufSize) d.dicPos = 0;
    const SizeT oldPos = d.dicPos;
    const SizeT limit = oldPos + std::min<SizeT>(d.dicBufSize - oldPos, outStep);
    SizeT inLen = std::min(inStep, stream.size() - pos);
    res = Lzma2Dec_DecodeToDic(&dec, limit, stream.data() + pos, &inLen, LZMA_FINISH_ANY, &status);
    out.insert(out.end(), d.dic + oldPos, d.dic + d.dicPos);
    pos += inLen;
    if (res != SZ_OK) break;
    idle = (inLen == 0 && d.dicPos == oldPos) ? idle + 1 : 0;
  }
  if (consumedTotal) *consumedTotal = pos;
  if (lastStatus) *lastStatus = status;
  return res;
}

class Lzma2ChunkDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alloc_ = MakeAlloc();
    Lzma2Dec_Construct(&dec_);
  }
  void TearDown() override {
    Lzma2Dec_Free(&dec_, Vt(alloc_));
    EXPECT_EQ(alloc_.live, 0) << "every block is released by Lzma2Dec_Free";
  }
  void Ready(Byte prop) {
    ASSERT_EQ(Lzma2Dec_Allocate(&dec_, prop, Vt(alloc_)), SZ_OK);
    Lzma2Dec_Init(&dec_);
  }
  CountingAlloc alloc_;
  CLzma2Dec dec_;
};

// The chunk decoder writes and reads fields of CLzmaDec that LzmaDec.h declares but offers no call for
// (lzma2/sdk_state.h). Their layout, as in the SDK release the build compiles (LZMA SDK 26.02, the same
// on both builds): another version of the SDK stops the build here rather than decode wrongly.
static_assert(sizeof(CLzmaDec) == 128);
static_assert(sizeof(CLzmaProps) == 8 && offsetof(CLzmaProps, lc) == 0 && offsetof(CLzmaProps, lp) == 1 &&
              offsetof(CLzmaProps, pb) == 2 && offsetof(CLzmaProps, dicSize) == 4);
static_assert(offsetof(CLzmaDec, prop) == 0 && offsetof(CLzmaDec, dic) == 24 && offsetof(CLzmaDec, code) == 60);
static_assert(offsetof(CLzmaDec, dicBufSize) == 32 && offsetof(CLzmaDec, dicPos) == 40);
static_assert(offsetof(CLzmaDec, processedPos) == 64 && offsetof(CLzmaDec, checkDicSize) == 68);
static_assert(offsetof(CLzmaDec, remainLen) == 92 && offsetof(CLzmaDec, numProbs) == 96 &&
              offsetof(CLzmaDec, tempBufSize) == 100);

// A restart of everything the chunk decoder can restart writes exactly what the SDK's own LzmaDec_Init
// writes: if the SDK keeps more state that a new stream must reset, the two differ.
TEST(LzmaStateChange, FullRestartMatchesTheSdksInit) {
  CLzmaDec bySdk;
  CLzmaDec byUs;
  std::memset(&bySdk, 0x5A, sizeof(bySdk));
  std::memset(&byUs, 0x5A, sizeof(byUs));
  LzmaDec_Init(&bySdk);
  byUs.dicPos = 0;  // the write position is the caller's (LzmaDec_Init starts it at 0)
  LzmaStateChange change;
  change.forgetDictionary = true;
  change.newState = true;
  change.newRangeDecoder = true;
  ApplyLzmaStateChange(byUs, change, 4096);
  EXPECT_EQ(std::memcmp(&bySdk, &byUs, sizeof(CLzmaDec)), 0);
}

}  // namespace

// LzmaDec.c defines it for LZMA2 decoders without declaring it in LzmaDec.h.
extern "C" void LzmaDec_InitDicAndState(CLzmaDec* p, BoolInt initDic, BoolInt initState);

namespace {

// Each restart a chunk can ask for writes exactly what the SDK's own restart of the same things writes.
TEST(LzmaStateChange, EachRestartMatchesTheSdks) {
  struct Case {
    const char* what;
    bool forgetDictionary;
    bool newState;
  };
  const Case cases[] = {{"range decoder only (reset 0)", false, false},
                        {"state and range decoder (reset 1, 2)", false, true},
                        {"dictionary, state and range decoder (reset 3)", true, true}};
  for (const Case& c : cases) {
    CLzmaDec bySdk;
    CLzmaDec byUs;
    std::memset(&bySdk, 0x5A, sizeof(bySdk));
    std::memset(&byUs, 0x5A, sizeof(byUs));
    LzmaDec_InitDicAndState(&bySdk, c.forgetDictionary, c.newState);
    LzmaStateChange change;
    change.forgetDictionary = c.forgetDictionary;
    change.newState = c.newState;
    change.newRangeDecoder = true;
    ApplyLzmaStateChange(byUs, change, 4096);
    EXPECT_EQ(std::memcmp(&bySdk, &byUs, sizeof(CLzmaDec)), 0) << c.what;
  }
}

TEST(LzmaStateChange, UncompressedBytesCountTowardsTheDictionary) {
  CLzmaDec d;
  std::memset(&d, 0, sizeof(d));
  LzmaStateChange change;
  change.uncompressed = 4000;
  ApplyLzmaStateChange(d, change, 4096);
  EXPECT_EQ(d.processedPos, 4000u);
  EXPECT_EQ(d.checkDicSize, 0u);  // a match may not yet reach a whole dictionary back
  change.uncompressed = 96;
  ApplyLzmaStateChange(d, change, 4096);
  EXPECT_EQ(d.processedPos, 4096u);
  EXPECT_EQ(d.checkDicSize, 4096u);
  LzmaStateChange forget;
  forget.forgetDictionary = true;
  ApplyLzmaStateChange(d, forget, 4096);
  EXPECT_EQ(d.processedPos, 0u);
  EXPECT_EQ(d.checkDicSize, 0u);
}

TEST(Lzma2DictSize, FollowsThePropertyFormula) {
  struct Case {
    Byte prop;
    UInt32 size;
  };
  const Case cases[] = {{0, 4096},      {1, 6144},       {2, 8192},      {16, 1u << 20},
                        {17, 3u << 19}, {28, 64u << 20}, {39, 3u << 30}, {40, 0xFFFFFFFFu}};
  for (const Case& c : cases) EXPECT_EQ(Lzma2Dec_DictSize(c.prop), c.size) << int(c.prop);
}

TEST_F(Lzma2ChunkDecoderTest, PropertyAbove40IsUnsupportedAndAllocatesNothing) {
  EXPECT_EQ(Lzma2Dec_Allocate(&dec_, 41, Vt(alloc_)), SZ_ERROR_UNSUPPORTED);
  EXPECT_EQ(Lzma2Dec_Allocate(&dec_, 255, Vt(alloc_)), SZ_ERROR_UNSUPPORTED);
  EXPECT_EQ(alloc_.requests, 0);
}

TEST_F(Lzma2ChunkDecoderTest, AllocatesTablesForLcPlusLp4AndADictionaryOfTheExactSize) {
  ASSERT_EQ(Lzma2Dec_Allocate(&dec_, 1, Vt(alloc_)), SZ_OK);
  EXPECT_EQ(alloc_.live, 2);
  EXPECT_EQ(dec_.decoder.dicBufSize, 6144u);
  EXPECT_EQ(dec_.decoder.numProbs, 1984u + (768u << 4));
  EXPECT_EQ(dec_.decoder.prop.dicSize, 6144u);
  // The same size again keeps both blocks; another size replaces the dictionary only.
  ASSERT_EQ(Lzma2Dec_Allocate(&dec_, 1, Vt(alloc_)), SZ_OK);
  EXPECT_EQ(alloc_.requests, 2);
  ASSERT_EQ(Lzma2Dec_Allocate(&dec_, 2, Vt(alloc_)), SZ_OK);
  EXPECT_EQ(alloc_.requests, 3);
  EXPECT_EQ(alloc_.lastSize, 8192u);
  EXPECT_EQ(dec_.decoder.dicBufSize, 8192u);
  EXPECT_EQ(alloc_.live, 2);
}

TEST_F(Lzma2ChunkDecoderTest, RefusedMemoryIsReportedAndLeavesNothingBehind) {
  for (int failAt = 0; failAt < 2; ++failAt) {
    alloc_.failAt = alloc_.requests + failAt;
    EXPECT_EQ(Lzma2Dec_Allocate(&dec_, 0, Vt(alloc_)), SZ_ERROR_MEM) << failAt;
    EXPECT_EQ(alloc_.live, 0) << failAt;
    EXPECT_EQ(dec_.decoder.dic, nullptr);
    EXPECT_EQ(dec_.decoder.probs, nullptr);
  }
  alloc_.failAt = -1;
  Ready(0);
  Bytes out;
  const Bytes data = lzma2test::RandomBytes(100, 1);
  ASSERT_EQ(DecodeStepwise(dec_, lzma2test::StoredStream(data), 1000, 1000, out), SZ_OK);
  EXPECT_EQ(out, data);
}

// Uncompressed chunks pass through the ring unchanged, however the input and the output room are cut:
// the decoder resumes inside control bytes, sizes and chunk data.
TEST_F(Lzma2ChunkDecoderTest, StoredChunksResumeAtEveryByte) {
  Ready(0);  // 4 KiB ring: 150,000 bytes wrap it many times
  const Bytes data = lzma2test::RandomBytes(150000, 2);
  const Bytes stream = lzma2test::StoredStream(data);
  const size_t steps[][2] = {{1, 1}, {1, 4096}, {7, 100}, {3, 1}, {100000, 4096}, {stream.size(), 333}};
  for (const auto& step : steps) {
    Lzma2Dec_Init(&dec_);
    Bytes out;
    size_t consumed = 0;
    ELzmaStatus status;
    ASSERT_EQ(DecodeStepwise(dec_, stream, step[0], step[1], out, &consumed, &status), SZ_OK);
    EXPECT_EQ(out, data) << step[0] << "/" << step[1];
    EXPECT_EQ(consumed, stream.size());
    EXPECT_EQ(status, LZMA_STATUS_FINISHED_WITH_MARK);
  }
}

TEST_F(Lzma2ChunkDecoderTest, EndMarkerEndsConsumption) {
  Ready(0);
  Bytes stream = lzma2test::StoredStream({'a', 'b', 'c'});
  const size_t end = stream.size();
  stream.insert(stream.end(), {0x01, 0x00, 0x00, 'x', 0xFF, 0x00});
  SizeT len = stream.size();
  ELzmaStatus status;
  ASSERT_EQ(Lzma2Dec_DecodeToDic(&dec_, dec_.decoder.dicBufSize, stream.data(), &len, LZMA_FINISH_ANY, &status), SZ_OK);
  EXPECT_EQ(len, end);
  EXPECT_EQ(status, LZMA_STATUS_FINISHED_WITH_MARK);
  EXPECT_EQ(dec_.decoder.dicPos, 3u);
  len = stream.size() - end;
  ASSERT_EQ(Lzma2Dec_DecodeToDic(&dec_, dec_.decoder.dicBufSize, stream.data() + end, &len, LZMA_FINISH_ANY, &status),
            SZ_OK);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(status, LZMA_STATUS_FINISHED_WITH_MARK);
  EXPECT_EQ(dec_.decoder.dicPos, 3u);
}

TEST_F(Lzma2ChunkDecoderTest, EmptyStreamIsJustTheEndMarker) {
  Ready(0);
  const Bytes stream = {0x00};
  SizeT len = 1;
  ELzmaStatus status;
  ASSERT_EQ(Lzma2Dec_DecodeToDic(&dec_, dec_.decoder.dicBufSize, stream.data(), &len, LZMA_FINISH_ANY, &status), SZ_OK);
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(status, LZMA_STATUS_FINISHED_WITH_MARK);
  EXPECT_EQ(dec_.decoder.dicPos, 0u);
}

TEST_F(Lzma2ChunkDecoderTest, ReportsWhyItStopped) {
  Ready(0);
  const Bytes stream = lzma2test::StoredStream(lzma2test::RandomBytes(10, 3));
  ELzmaStatus status;
  // Input used up inside the chunk header.
  SizeT len = 2;
  ASSERT_EQ(Lzma2Dec_DecodeToDic(&dec_, 4096, stream.data(), &len, LZMA_FINISH_ANY, &status), SZ_OK);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(status, LZMA_STATUS_NEEDS_MORE_INPUT);
  // Output limit reached inside the chunk data.
  len = stream.size() - 2;
  ASSERT_EQ(Lzma2Dec_DecodeToDic(&dec_, 4, stream.data() + 2, &len, LZMA_FINISH_ANY, &status), SZ_OK);
  EXPECT_EQ(len, 1u + 4u);
  EXPECT_EQ(status, LZMA_STATUS_NOT_FINISHED);
  EXPECT_EQ(dec_.decoder.dicPos, 4u);
  // With LZMA_FINISH_END, stopping inside a chunk at the limit is a data error.
  len = stream.size() - 7;
  EXPECT_EQ(Lzma2Dec_DecodeToDic(&dec_, 8, stream.data() + 7, &len, LZMA_FINISH_END, &status), SZ_ERROR_DATA);
  EXPECT_EQ(status, LZMA_STATUS_NOT_FINISHED);
}

TEST_F(Lzma2ChunkDecoderTest, FinishEndAcceptsAStreamThatEndsAtTheLimit) {
  Ready(0);
  const Bytes data = lzma2test::RandomBytes(10, 4);
  const Bytes stream = lzma2test::StoredStream(data);
  SizeT len = stream.size();
  ELzmaStatus status;
  ASSERT_EQ(Lzma2Dec_DecodeToDic(&dec_, data.size(), stream.data(), &len, LZMA_FINISH_END, &status), SZ_OK);
  EXPECT_EQ(status, LZMA_STATUS_FINISHED_WITH_MARK);
  EXPECT_EQ(len, stream.size());
}

// Streams that break a chunk rule visible in the headers. Each must fail with SZ_ERROR_DATA as soon as
// the offending byte is read, and every later call must fail too.
TEST_F(Lzma2ChunkDecoderTest, HeaderRuleBreachesAreDataErrors) {
  struct Case {
    const char* what;
    Bytes stream;
    size_t badByte;  // offset of the byte that breaks the rule
  };
  const Bytes ok = {0x01, 0x00, 0x01, 'h', 'i'};  // uncompressed chunk with dictionary reset, 2 bytes
  auto after = [&ok](Bytes tail) {
    Bytes s = ok;
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
  };
  const std::vector<Case> cases = {
      {"first chunk uncompressed without reset", {0x02, 0x00, 0x00, 'x', 0x00}, 0},
      {"first chunk LZMA, nothing reset", {0x80, 0x00, 0x00, 0x00, 0x04}, 0},
      {"first chunk LZMA, state reset only", {0xA0, 0x00, 0x00, 0x00, 0x04}, 0},
      {"first chunk LZMA, new props without dictionary reset", {0xC0, 0x00, 0x00, 0x00, 0x04, 0x5D}, 0},
      {"control 0x03", {0x03}, 0},
      {"control 0x7F", {0x7F}, 0},
      {"control 0x03 after a good chunk", after({0x03}), 5},
      {"control 0x40 after a good chunk", after({0x40}), 5},
      {"LZMA chunk without properties after an uncompressed reset (r=0)", after({0x80, 0, 0, 0, 4}), 5},
      {"LZMA chunk without properties after an uncompressed reset (r=1)", after({0xA0, 0, 0, 0, 4}), 5},
      {"properties byte 225", {0xE0, 0x00, 0x00, 0x00, 0x04, 225}, 5},
      {"properties byte 255", {0xE0, 0x00, 0x00, 0x00, 0x04, 255}, 5},
      {"lc + lp = 5 (lc 4, lp 1)", {0xE0, 0x00, 0x00, 0x00, 0x04, (0 * 5 + 1) * 9 + 4}, 5},
      {"lc + lp = 8 (lc 8, lp 0)", {0xE0, 0x00, 0x00, 0x00, 0x04, 8}, 5},
      {"lc + lp = 12 (properties 224)", {0xE0, 0x00, 0x00, 0x00, 0x04, 224}, 5},
      {"bad properties after an uncompressed reset", after({0xC0, 0, 0, 0, 4, (4 * 5 + 4) * 9 + 1}), 10},
  };
  Ready(0);
  for (const Case& c : cases) {
    Lzma2Dec_Init(&dec_);
    // Fed whole: the error comes with this call.
    SizeT len = c.stream.size();
    ELzmaStatus status;
    EXPECT_EQ(Lzma2Dec_DecodeToDic(&dec_, dec_.decoder.dicBufSize, c.stream.data(), &len, LZMA_FINISH_ANY, &status),
              SZ_ERROR_DATA)
        << c.what;
    EXPECT_EQ(len, c.badByte + 1) << c.what;
    len = 1;
    const Byte more = 0x00;
    EXPECT_EQ(Lzma2Dec_DecodeToDic(&dec_, dec_.decoder.dicBufSize, &more, &len, LZMA_FINISH_ANY, &status),
              SZ_ERROR_DATA)
        << c.what << ": the decoder stays failed";
    // Fed byte by byte: every byte before the bad one is accepted.
    Lzma2Dec_Init(&dec_);
    for (size_t i = 0; i < c.stream.size(); ++i) {
      len = 1;
      const SRes res =
          Lzma2Dec_DecodeToDic(&dec_, dec_.decoder.dicBufSize, c.stream.data() + i, &len, LZMA_FINISH_ANY, &status);
      if (i < c.badByte) {
        ASSERT_EQ(res, SZ_OK) << c.what << " at byte " << i;
      } else {
        EXPECT_EQ(res, SZ_ERROR_DATA) << c.what << " at byte " << i;
        break;
      }
    }
  }
}

// LZMA chunk data rules that show without an encoder; the differential tests cover the rest.
TEST_F(Lzma2ChunkDecoderTest, LzmaChunkRangeDecoderMustStartWithZero) {
  Ready(0);
  // Unpacked 1 byte, packed 5 bytes, properties lc=3 lp=0 pb=2; first range coder byte not zero.
  const Bytes stream = {0xE0, 0x00, 0x00, 0x00, 0x04, 0x5D, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  SizeT len = stream.size();
  ELzmaStatus status;
  EXPECT_EQ(Lzma2Dec_DecodeToDic(&dec_, dec_.decoder.dicBufSize, stream.data(), &len, LZMA_FINISH_ANY, &status),
            SZ_ERROR_DATA);
}

TEST_F(Lzma2ChunkDecoderTest, NonZeroFirstRangeCoderByteIsRefusedOnArrival) {
  // The stream ends one byte into the chunk's data (as liblzma judges it, the chunk is already damaged):
  // cut there, and fed a byte at a time.
  const Bytes stream = {0xE0, 0x59, 0xE0, 0x59, 0xD7, 0x0C, 0xE0};
  for (const bool byteByByte : {false, true}) {
    Ready(0);
    SRes res = SZ_OK;
    ELzmaStatus status;
    for (size_t pos = 0; pos < stream.size() && res == SZ_OK;) {
      SizeT len = byteByByte ? 1 : stream.size() - pos;
      res = Lzma2Dec_DecodeToDic(&dec_, dec_.decoder.dicBufSize, stream.data() + pos, &len, LZMA_FINISH_ANY, &status);
      pos += len;
    }
    EXPECT_EQ(res, SZ_ERROR_DATA) << (byteByByte ? "byte by byte" : "whole");
  }
}

TEST_F(Lzma2ChunkDecoderTest, LzmaChunkWhosePackedDataRunsOutIsADataError) {
  Ready(0);
  // Ten unpacked bytes from a packed size of 2: the range decoder cannot even start.
  const Bytes stream = {0xE0, 0x00, 0x09, 0x00, 0x01, 0x5D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  SizeT len = stream.size();
  ELzmaStatus status;
  EXPECT_EQ(Lzma2Dec_DecodeToDic(&dec_, dec_.decoder.dicBufSize, stream.data(), &len, LZMA_FINISH_ANY, &status),
            SZ_ERROR_DATA);
  EXPECT_EQ(len, 8u) << "header and the two packed bytes";
}

TEST_F(Lzma2ChunkDecoderTest, LzmaChunkCutByTheInputWaitsForMore) {
  Ready(0);
  const Bytes stream = {0xE0, 0x00, 0x09, 0x00, 0x10, 0x5D, 0x00, 0x00};
  SizeT len = stream.size();
  ELzmaStatus status;
  EXPECT_EQ(Lzma2Dec_DecodeToDic(&dec_, dec_.decoder.dicBufSize, stream.data(), &len, LZMA_FINISH_ANY, &status), SZ_OK);
  EXPECT_EQ(len, stream.size());
  EXPECT_EQ(status, LZMA_STATUS_NEEDS_MORE_INPUT);
}

}  // namespace
