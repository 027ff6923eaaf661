// Differential tests against liblzma, the reference LZMA2 implementation (Linux build only).
// Streams written by liblzma's raw LZMA2 encoder must decode to the same bytes here, however they are
// cut into pieces; hand-spliced streams exercise chunk kinds and resets; damaged streams must be
// refused wherever liblzma refuses them.
#include <lzma.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "extract/lzma2_stream.h"
#include "tests/support/lzma2_test_util.h"

namespace {

using lzma2test::Bytes;
using lzma2test::Chunk;
using lzma2test::DecodeInPieces;
using lzma2test::DecodeResult;

constexpr size_t kMiB = 1u << 20;

struct EncodeOptions {
  uint32_t preset = 6;
  uint8_t dictProp = 0;
  int lc = -1, lp = -1, pb = -1;  // -1: the preset's value
  const Bytes* presetDict = nullptr;
};

lzma_options_lzma MakeLzmaOptions(const EncodeOptions& o) {
  lzma_options_lzma opt;
  EXPECT_FALSE(lzma_lzma_preset(&opt, o.preset));
  opt.dict_size = Lzma2Dec_DictSize(o.dictProp);
  if (o.lc >= 0) opt.lc = static_cast<uint32_t>(o.lc);
  if (o.lp >= 0) opt.lp = static_cast<uint32_t>(o.lp);
  if (o.pb >= 0) opt.pb = static_cast<uint32_t>(o.pb);
  if (o.presetDict != nullptr) {
    opt.preset_dict = o.presetDict->data();
    opt.preset_dict_size = static_cast<uint32_t>(o.presetDict->size());
  }
  return opt;
}

Bytes RunCoder(lzma_stream& strm, const Bytes& in, lzma_ret& ret) {
  Bytes out;
  uint8_t buf[65536];
  strm.next_in = in.data();
  strm.avail_in = in.size();
  do {
    strm.next_out = buf;
    strm.avail_out = sizeof(buf);
    ret = lzma_code(&strm, LZMA_FINISH);
    out.insert(out.end(), buf, buf + (sizeof(buf) - strm.avail_out));
  } while (ret == LZMA_OK);
  lzma_end(&strm);
  return out;
}

// A raw LZMA2 stream (chunks and end marker) from liblzma's encoder.
Bytes Encode(const Bytes& in, const EncodeOptions& o, lzma_vli filterId = LZMA_FILTER_LZMA2) {
  lzma_options_lzma opt = MakeLzmaOptions(o);
  const lzma_filter filters[] = {{filterId, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_raw_encoder(&strm, filters), LZMA_OK);
  lzma_ret ret;
  Bytes out = RunCoder(strm, in, ret);
  EXPECT_EQ(ret, LZMA_STREAM_END);
  return out;
}

struct RefResult {
  lzma_ret ret;  // LZMA_STREAM_END: decoded to the end marker
  Bytes out;
};

RefResult RefDecode(const Bytes& stream, uint8_t dictProp, const Bytes* presetDict = nullptr) {
  EncodeOptions o;
  o.dictProp = dictProp;
  o.presetDict = presetDict;
  lzma_options_lzma opt = MakeLzmaOptions(o);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_raw_decoder(&strm, filters), LZMA_OK);
  RefResult r;
  r.out = RunCoder(strm, stream, r.ret);
  return r;
}

Bytes Concat(std::initializer_list<const Bytes*> parts) {
  Bytes out;
  for (const Bytes* p : parts) out.insert(out.end(), p->begin(), p->end());
  return out;
}

// Text, incompressible and constant stretches in turn, starting with the given kind.
Bytes MixedBytes(size_t size, uint64_t seed, bool startRandom) {
  Bytes out;
  lzma2test::Rng rng(seed);
  int kind = startRandom ? 1 : 0;
  while (out.size() < size) {
    const size_t len = std::min<size_t>(size - out.size(), 20000 + rng.Below(200000));
    Bytes part = kind == 0   ? lzma2test::TextBytes(len, rng.Next())
                 : kind == 1 ? lzma2test::RandomBytes(len, rng.Next())
                             : Bytes(len, static_cast<uint8_t>(rng.Next()));
    out.insert(out.end(), part.begin(), part.end());
    kind = (kind + 1) % 3;
  }
  return out;
}

bool IsPrefix(const Bytes& prefix, const Bytes& whole) {
  return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// Control bytes seen across every stream the valid-stream test decodes, to show which chunk kinds it
// covered: 0x01, 0x02, and the LZMA reset fields 0 to 3.
std::set<int>& SeenChunkKinds() {
  static std::set<int> kinds;
  return kinds;
}

void NoteChunkKinds(const Bytes& stream) {
  std::vector<Chunk> chunks;
  ASSERT_TRUE(lzma2test::WalkChunks(stream, chunks));
  for (const Chunk& c : chunks) SeenChunkKinds().insert(c.control < 0x80 ? c.control : 0x80 | (c.control & 0x60));
}

// Decodes `stream` whole and in pieces of 1 (when small enough), 7, 4096 bytes and 1 MiB; every
// way must give `expected`, in blocks of at most 262,144 bytes.
void ExpectDecodesInAllPieceSizes(const std::string& name, uint8_t dictProp, const Bytes& stream, const Bytes& expected,
                                  size_t oneByteLimit = 400000) {
  std::vector<size_t> pieces = {0, 7, 4096, kMiB};
  if (stream.size() <= oneByteLimit) pieces.push_back(1);
  for (size_t piece : pieces) {
    const DecodeResult r = DecodeInPieces(dictProp, stream, piece);
    ASSERT_TRUE(r.initOk) << name;
    EXPECT_TRUE(r.ok) << name << " piece " << piece << ": " << r.error;
    EXPECT_LE(r.largestBlock, kLzma2OutputBlockSize) << name;
    ASSERT_EQ(r.out.size(), expected.size()) << name << " piece " << piece;
    EXPECT_TRUE(r.out == expected) << name << " piece " << piece << ": bytes differ";
  }
}

struct ValidCase {
  const char* name;
  Bytes input;
  EncodeOptions options;
};

TEST(Lzma2Liblzma, StreamsFromLiblzmaDecodeIdentically) {
  auto opts = [](uint32_t preset, uint8_t prop, int lc = -1, int lp = -1, int pb = -1) {
    EncodeOptions o;
    o.preset = preset;
    o.dictProp = prop;
    o.lc = lc;
    o.lp = lp;
    o.pb = pb;
    return o;
  };
  const std::vector<ValidCase> cases = {
      {"empty input", {}, opts(6, 0)},
      {"one byte", {0x42}, opts(6, 0)},
      {"text, preset 6, 4 KiB dictionary (ring wraps)", lzma2test::TextBytes(300000, 11), opts(6, 0)},
      {"text, preset 9e, 6 KiB dictionary", lzma2test::TextBytes(200000, 12), opts(9 | LZMA_PRESET_EXTREME, 1)},
      {"text, preset 0, 8 KiB dictionary", lzma2test::TextBytes(200000, 13), opts(0, 2)},
      {"text, preset 3, 48 KiB dictionary", lzma2test::TextBytes(300000, 14), opts(3, 7)},
      {"incompressible, 64 KiB dictionary", lzma2test::RandomBytes(300000, 15), opts(6, 8)},
      {"text lc0 lp4 pb4", lzma2test::TextBytes(200000, 16), opts(6, 3, 0, 4, 4)},
      {"text lc4 lp0 pb0", lzma2test::TextBytes(200000, 17), opts(6, 3, 4, 0, 0)},
      {"mixed lc1 lp2 pb1 from incompressible", MixedBytes(400000, 18, true), opts(5, 9, 1, 2, 1)},
      {"mixed 2.5 MiB, preset 1, 1 MiB dictionary", MixedBytes(2621440, 19, false), opts(1, 16)},
      {"mixed 3 MiB from incompressible, 256 KiB dictionary", MixedBytes(3 * kMiB, 20, true), opts(2, 12)},
      {"5 MiB of zeros, 64 MiB dictionary", Bytes(5 * kMiB, 0), opts(1, 28)},
      {"text 2.2 MiB, preset 6, 64 MiB dictionary", lzma2test::TextBytes(2300000, 21), opts(6, 28)},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = Encode(c.input, c.options);
    NoteChunkKinds(stream);
    const RefResult ref = RefDecode(stream, c.options.dictProp);
    ASSERT_EQ(ref.ret, LZMA_STREAM_END);
    ASSERT_TRUE(ref.out == c.input);
    ExpectDecodesInAllPieceSizes(c.name, c.options.dictProp, stream, c.input);
  }
  // The corpus covers every kind of chunk.
  const std::set<int> expectedKinds = {0x01, 0x02, 0x80, 0xA0, 0xC0, 0xE0};
  EXPECT_EQ(SeenChunkKinds(), expectedKinds);
}

// A larger dictionary than the stream needs is fine, as long as it is at least the encoder's.
TEST(Lzma2Liblzma, DecoderDictionaryLargerThanTheEncoders) {
  const Bytes input = lzma2test::TextBytes(300000, 22);
  EncodeOptions o;
  o.dictProp = 0;
  const Bytes stream = Encode(input, o);
  ExpectDecodesInAllPieceSizes("4 KiB stream, 1 MiB dictionary", 16, stream, input, 0);
}

// Spliced streams: LZMA chunks from two encoder runs with uncompressed chunks between them, the second
// run entered with a state reset (with or without new properties) but no dictionary reset.
TEST(Lzma2Liblzma, SplicedStreamsWithUncompressedChunksBetweenLzmaChunks) {
  const uint8_t prop = 4;  // 16 KiB
  EncodeOptions o;
  o.dictProp = prop;
  const Bytes a = lzma2test::TextBytes(70000, 31);
  // Two uncompressed chunks. b was encoded from position 0: the position where it starts here must
  // agree with it modulo 2^pb and 2^lp, so a and r have lengths divisible by 16; and its first literal
  // was coded after the zero byte that a dictionary reset implies, so r ends with a zero byte.
  Bytes r = lzma2test::RandomBytes(70016, 32);
  r.back() = 0;
  const Bytes b = lzma2test::TextBytes(90000, 33);
  Bytes sa = Encode(a, o);
  Bytes sb = Encode(b, o);
  ASSERT_EQ(sa.back(), 0x00);
  sa.pop_back();
  ASSERT_EQ(sb[0] & 0xE0, 0xE0);
  const Bytes expected = Concat({&a, &r, &b});

  struct Variant {
    const char* name;
    uint8_t firstControlOfB;  // replaces the reset field of b's first chunk
    bool keepProps;
  };
  const Variant variants[] = {{"state reset and properties (r=2)", 0xC0, true},
                              {"state reset only (r=1)", 0xA0, false}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    Bytes tail = sb;
    tail[0] = static_cast<uint8_t>(v.firstControlOfB | (sb[0] & 0x1F));
    if (!v.keepProps) tail.erase(tail.begin() + 5);
    Bytes stream = sa;
    lzma2test::AppendStored(stream, r, false);
    stream.insert(stream.end(), tail.begin(), tail.end());
    const RefResult ref = RefDecode(stream, prop);
    ASSERT_EQ(ref.ret, LZMA_STREAM_END);
    ASSERT_TRUE(ref.out == expected);
    ExpectDecodesInAllPieceSizes(v.name, prop, stream, expected);
  }
}

// Uncompressed bytes enter the dictionary: a stream encoded against a preset dictionary D decodes
// after an uncompressed chunk holding D. With lp and pb non-zero and D of odd length, the position
// contexts only come out right when the uncompressed bytes advance the position.
TEST(Lzma2Liblzma, MatchesReachIntoUncompressedChunksAndPositionsCountThem) {
  const uint8_t prop = 10;  // 128 KiB
  const Bytes d = lzma2test::TextBytes(50001, 41);
  Bytes c = lzma2test::TextBytes(60000, 42);
  c.insert(c.begin(), d.begin() + 1000, d.begin() + 30000);  // starts with a long match into D
  EncodeOptions o;
  o.dictProp = prop;
  o.lc = 1;
  o.lp = 1;
  o.pb = 2;
  o.presetDict = &d;
  const Bytes sc = Encode(c, o);
  ASSERT_EQ(sc[0] & 0xE0, 0xC0) << "a stream against a preset dictionary starts without dictionary reset";
  ASSERT_EQ(RefDecode(sc, prop, &d).out, c);

  Bytes stream;
  lzma2test::AppendStored(stream, d, true);
  stream.insert(stream.end(), sc.begin(), sc.end());
  const Bytes expected = Concat({&d, &c});
  const RefResult ref = RefDecode(stream, prop);
  ASSERT_EQ(ref.ret, LZMA_STREAM_END);
  ASSERT_TRUE(ref.out == expected);
  ExpectDecodesInAllPieceSizes("D stored, then C", prop, stream, expected);
}

// A match may not reach back beyond the last dictionary reset.
TEST(Lzma2Liblzma, MatchesBeyondTheLastDictionaryResetAreRefused) {
  const uint8_t prop = 10;
  const Bytes d = lzma2test::TextBytes(50001, 43);
  const Bytes e = lzma2test::TextBytes(100, 44);
  Bytes c(d.begin(), d.begin() + 40000);
  EncodeOptions o;
  o.dictProp = prop;
  o.presetDict = &d;
  const Bytes sc = Encode(c, o);

  // D, then a dictionary reset by an uncompressed chunk holding E, then C.
  Bytes resetByStored;
  lzma2test::AppendStored(resetByStored, d, true);
  lzma2test::AppendStored(resetByStored, e, true);
  resetByStored.insert(resetByStored.end(), sc.begin(), sc.end());
  // D, then C whose first chunk resets the dictionary itself.
  Bytes resetByLzma;
  lzma2test::AppendStored(resetByLzma, d, true);
  resetByLzma.insert(resetByLzma.end(), sc.begin(), sc.end());
  resetByLzma[resetByLzma.size() - sc.size()] |= 0xE0;

  for (const Bytes* stream : {&resetByStored, &resetByLzma}) {
    EXPECT_EQ(RefDecode(*stream, prop).ret, LZMA_DATA_ERROR);
    for (size_t piece : {size_t(0), size_t(7)}) {
      const DecodeResult r = DecodeInPieces(prop, *stream, piece);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.fault, Lzma2Fault::kDamaged);
    }
  }
}

// A stream that needs a larger dictionary than the one it is decoded with is refused: its matches reach
// further back than the dictionary holds. In the second stream the far match is the first symbol after
// uncompressed chunks that filled the dictionary several times over, so the limit must come from them.
TEST(Lzma2Liblzma, MatchesBeyondTheDictionarySizeAreRefused) {
  EncodeOptions o;
  o.dictProp = 16;  // written for 1 MiB
  Bytes text = lzma2test::TextBytes(100000, 46);
  text.insert(text.end(), text.begin(), text.begin() + 20000);  // a match 100,000 bytes back
  const Bytes textStream = Encode(text, o);

  const Bytes head = lzma2test::RandomBytes(100000, 45);
  Bytes tail(head.begin(), head.begin() + 20000);
  o.presetDict = &head;
  const Bytes tailStream = Encode(tail, o);
  o.presetDict = nullptr;
  Bytes storedStream;
  lzma2test::AppendStored(storedStream, head, true);
  storedStream.insert(storedStream.end(), tailStream.begin(), tailStream.end());
  const Bytes stored = Concat({&head, &tail});

  const struct {
    const Bytes* stream;
    const Bytes* expected;
  } cases[] = {{&textStream, &text}, {&storedStream, &stored}};
  for (const auto& c : cases) {
    const uint8_t smallProp = 4;  // read with 16 KiB
    EXPECT_EQ(RefDecode(*c.stream, smallProp).ret, LZMA_DATA_ERROR);
    for (size_t piece : {size_t(0), size_t(7)}) {
      const DecodeResult r = DecodeInPieces(smallProp, *c.stream, piece);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.fault, Lzma2Fault::kDamaged);
    }
    ExpectDecodesInAllPieceSizes("with its own dictionary", o.dictProp, *c.stream, *c.expected, 0);
  }
}

// An LZMA end marker inside a chunk is refused, and so is a chunk whose packed data holds more than
// its unpacked size needs. The chunk is made from liblzma's LZMA1 encoder, which always ends its data
// with an end marker.
TEST(Lzma2Liblzma, EndMarkerInsideAChunkIsRefused) {
  const Bytes t = lzma2test::TextBytes(5000, 51);
  EncodeOptions o;
  o.dictProp = 0;
  o.lc = 3;
  o.lp = 0;
  o.pb = 2;
  const Bytes raw = Encode(t, o, LZMA_FILTER_LZMA1);
  ASSERT_EQ(raw[0], 0x00);
  ASSERT_LE(raw.size(), 65536u);
  auto chunk = [&raw](uint32_t unpacked) {  // one chunk holding raw, then the end marker
    Bytes s = {static_cast<uint8_t>(0xE0 | ((unpacked - 1) >> 16)),
               static_cast<uint8_t>((unpacked - 1) >> 8),
               static_cast<uint8_t>(unpacked - 1),
               static_cast<uint8_t>((raw.size() - 1) >> 8),
               static_cast<uint8_t>(raw.size() - 1),
               (2 * 5 + 0) * 9 + 3};
    s.insert(s.end(), raw.begin(), raw.end());
    s.push_back(0x00);
    return s;
  };
  const uint32_t n = static_cast<uint32_t>(t.size());
  struct Case {
    uint32_t unpacked;
    size_t extraPacked;  // bytes after the end marker that still belong to the chunk's packed data
  };
  for (const Case& c : {Case{n + 10, 0}, Case{n + 10, 3}, Case{n, 0}}) {
    SCOPED_TRACE(std::to_string(c.unpacked) + " +" + std::to_string(c.extraPacked));
    Bytes stream = chunk(c.unpacked);
    if (c.extraPacked > 0) {
      const size_t packed = raw.size() + c.extraPacked;
      stream[3] = static_cast<uint8_t>((packed - 1) >> 8);
      stream[4] = static_cast<uint8_t>(packed - 1);
      stream.insert(stream.end() - 1, c.extraPacked, uint8_t(0));
    }
    EXPECT_EQ(RefDecode(stream, 0).ret, LZMA_DATA_ERROR);
    for (size_t piece : {size_t(0), size_t(1), size_t(7)}) {
      const DecodeResult r = DecodeInPieces(0, stream, piece);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.fault, Lzma2Fault::kDamaged);
    }
  }
}

// A stream without end marker whose last symbol is a match running across the end of an output block:
// the match's rest is decoded without further input, and it is delivered all the same. (Returning as
// soon as the piece is consumed would leave those bytes in the decoder, so the output would depend on
// where the blocks fall.)
TEST(Lzma2Liblzma, MatchCutAtTheBlockEndIsDeliveredWithoutEndMarker) {
  Bytes input = lzma2test::TextBytes(kLzma2OutputBlockSize - 150, 71);
  input.resize(input.size() + 250, 0);  // ends with one long match across the block's end
  EncodeOptions o;
  o.dictProp = 16;
  Bytes stream = Encode(input, o);
  ASSERT_EQ(stream.back(), 0x00);
  stream.pop_back();
  const RefResult ref = RefDecode(stream, o.dictProp);
  ASSERT_EQ(ref.ret, LZMA_BUF_ERROR);
  ASSERT_TRUE(ref.out == input);
  ExpectDecodesInAllPieceSizes("no end marker", o.dictProp, stream, input);
}

// Damaged streams, judged by both decoders. The verdicts must agree:
// - liblzma decodes to the end marker: so do we, to the same bytes;
// - liblzma reports a data error: we fail with one of the two damage texts;
// - liblzma runs out of input before an end marker (LZMA_BUF_ERROR): we accept, since a missing end
//   marker is not our decoder's business (the extractor checks the decoded length). Our bytes are then
//   a prefix of liblzma's: liblzma hands out a symbol as soon as its bits are in, the SDK's LzmaDec only
//   once the range decoder's following byte is in too, so at a cut we may hold back the last symbol.
struct DamageStats {
  int accepted = 0, refused = 0, cut = 0;
};

void JudgeDamaged(const Bytes& stream, uint8_t prop, const std::string& what, DamageStats& stats) {
  const RefResult ref = RefDecode(stream, prop);
  for (size_t piece : {size_t(0), size_t(7)}) {
    const DecodeResult r = DecodeInPieces(prop, stream, piece);
    if (ref.ret == LZMA_STREAM_END) {
      EXPECT_TRUE(r.ok) << what << " piece " << piece << ": " << r.error;
      EXPECT_TRUE(r.out == ref.out) << what << " piece " << piece;
    } else if (ref.ret == LZMA_BUF_ERROR) {
      EXPECT_TRUE(r.ok) << what << " piece " << piece << ": " << r.error;
      EXPECT_TRUE(IsPrefix(r.out, ref.out)) << what << " piece " << piece;
      EXPECT_LE(ref.out.size() - r.out.size(), 273u) << what << ": at most one symbol held back";
    } else {
      EXPECT_EQ(ref.ret, LZMA_DATA_ERROR) << what;
      EXPECT_FALSE(r.ok) << what << " piece " << piece << ": liblzma refuses it";
      EXPECT_TRUE(lzma2test::IsDamage(r.fault)) << what << ": " << r.error;
    }
  }
  if (ref.ret == LZMA_STREAM_END)
    ++stats.accepted;
  else if (ref.ret == LZMA_BUF_ERROR)
    ++stats.cut;
  else
    ++stats.refused;
}

struct DamageBase {
  const char* name;
  Bytes stream;
  uint8_t prop;
  size_t minChunks;
};

std::vector<DamageBase> DamageBases() {
  std::vector<DamageBase> bases;
  EncodeOptions o;
  o.dictProp = 0;
  bases.push_back({"text, 4 KiB ring", Encode(lzma2test::TextBytes(60000, 61), o), 0, 1});
  o.dictProp = 8;
  o.preset = 1;
  o.lc = 1;
  o.lp = 1;
  o.pb = 1;
  bases.push_back({"mixed with uncompressed chunks", Encode(MixedBytes(150000, 62, true), o), 8, 3});
  return bases;
}

TEST(Lzma2Liblzma, DamagedStreamsAreJudgedLikeLiblzma) {
  lzma2test::Rng rng(20261213);
  DamageStats stats;
  for (const DamageBase& base : DamageBases()) {
    SCOPED_TRACE(base.name);
    std::vector<Chunk> chunks;
    size_t endMarker = 0;
    ASSERT_TRUE(lzma2test::WalkChunks(base.stream, chunks, &endMarker));
    ASSERT_GE(chunks.size(), base.minChunks);
    const Bytes& s = base.stream;

    for (int i = 0; i < 250; ++i) {  // one flipped bit anywhere
      Bytes m = s;
      const size_t at = static_cast<size_t>(rng.Below(m.size()));
      m[at] ^= static_cast<uint8_t>(1u << rng.Below(8));
      JudgeDamaged(m, base.prop, "bit flip at " + std::to_string(at), stats);
    }
    for (int i = 0; i < 60; ++i) {  // cut short anywhere (no end marker)
      const size_t len = static_cast<size_t>(rng.Below(s.size()));
      JudgeDamaged(Bytes(s.begin(), s.begin() + static_cast<long>(len)), base.prop, "cut at " + std::to_string(len),
                   stats);
    }
    for (int i = 0; i < 60; ++i) {  // a stretch cut out of the middle
      const size_t from = static_cast<size_t>(rng.Below(s.size()));
      const size_t len = 1 + static_cast<size_t>(rng.Below(std::min<size_t>(200, s.size() - from)));
      Bytes m = s;
      m.erase(m.begin() + static_cast<long>(from), m.begin() + static_cast<long>(from + len));
      JudgeDamaged(m, base.prop, "bytes " + std::to_string(from) + "+" + std::to_string(len) + " removed", stats);
    }
    for (size_t k = 0; k < chunks.size(); ++k) {  // a whole chunk left out
      const Chunk& c = chunks[k];
      Bytes m = s;
      m.erase(m.begin() + static_cast<long>(c.offset),
              m.begin() + static_cast<long>(c.offset + c.headerSize + c.dataSize));
      JudgeDamaged(m, base.prop, "chunk " + std::to_string(k) + " left out", stats);
    }
    for (size_t k = 0; k < chunks.size(); ++k) {  // header fields of each chunk
      const Chunk& c = chunks[k];
      const std::string at = "chunk " + std::to_string(k);
      Bytes m = s;
      m[c.offset] = static_cast<uint8_t>(0x03 + rng.Below(0x7D));
      JudgeDamaged(m, base.prop, at + ": invalid control", stats);
      if (c.control >= 0x80) {
        for (int delta : {-1, 1}) {  // packed size one off
          m = s;
          const unsigned packed = ((unsigned(m[c.offset + 3]) << 8) | m[c.offset + 4]) + static_cast<unsigned>(delta);
          m[c.offset + 3] = static_cast<uint8_t>(packed >> 8);
          m[c.offset + 4] = static_cast<uint8_t>(packed);
          JudgeDamaged(m, base.prop, at + ": packed size " + std::to_string(delta), stats);
        }
        for (int delta : {-1, 1}) {  // unpacked size one off
          m = s;
          const unsigned unpacked = ((unsigned(m[c.offset + 1]) << 8) | m[c.offset + 2]) + static_cast<unsigned>(delta);
          m[c.offset + 1] = static_cast<uint8_t>(unpacked >> 8);
          m[c.offset + 2] = static_cast<uint8_t>(unpacked);
          JudgeDamaged(m, base.prop, at + ": unpacked size " + std::to_string(delta), stats);
        }
      }
      if (c.headerSize == 6) {  // bad properties bytes
        for (uint8_t bad : {uint8_t(225), uint8_t(255), uint8_t((0 * 5 + 2) * 9 + 3), uint8_t(8)}) {
          m = s;
          m[c.offset + 5] = bad;
          JudgeDamaged(m, base.prop, at + ": properties " + std::to_string(bad), stats);
        }
      }
      if (k == 0) {  // the first chunk without dictionary reset
        const uint8_t low = static_cast<uint8_t>(c.control & 0x1F);
        const std::vector<uint8_t> controls =
            c.control >= 0x80 ? std::vector<uint8_t>{uint8_t(0x80 | low), uint8_t(0xA0 | low), uint8_t(0xC0 | low)}
                              : std::vector<uint8_t>{0x02};
        for (uint8_t control : controls) {
          m = s;
          m[0] = control;
          JudgeDamaged(m, base.prop, "first chunk control " + std::to_string(control), stats);
        }
      }
    }
  }
  // The mutations produced every verdict.
  EXPECT_GT(stats.accepted, 0);
  EXPECT_GT(stats.refused, 100);
  EXPECT_GT(stats.cut, 50);
}

// The range decoder of a chunk must end cleanly: damage in the last bytes of a chunk's data often
// leaves every symbol intact but the decoder's code value non-zero; liblzma refuses that, and so do we.
TEST(Lzma2Liblzma, DamageInTheLastBytesOfAChunkIsRefused) {
  EncodeOptions o;
  o.dictProp = 8;
  const Bytes stream = Encode(MixedBytes(600000, 47, false), o);
  std::vector<Chunk> chunks;
  ASSERT_TRUE(lzma2test::WalkChunks(stream, chunks));
  DamageStats stats;
  for (const Chunk& c : chunks) {
    if (c.control < 0x80) continue;
    const size_t last = c.offset + c.headerSize + c.dataSize - 1;
    for (size_t at = last - 1; at <= last; ++at) {
      for (unsigned bit = 0; bit < 8; ++bit) {
        Bytes m = stream;
        m[at] ^= static_cast<uint8_t>(1u << bit);
        JudgeDamaged(m, o.dictProp, "chunk end byte " + std::to_string(at) + " bit " + std::to_string(bit), stats);
      }
    }
  }
  EXPECT_GT(stats.refused, 0);
}

}  // namespace
