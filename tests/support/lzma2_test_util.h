// Helpers for the LZMA2 tests (header only, both builds): deterministic data, hand-built chunks, a
// chunk walker, and decoding a whole stream through Lzma2Stream in pieces of a given size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "extract/fault_text.h"
#include "extract/lzma2_stream.h"
#include "tests/support/stored_chunks.h"

namespace lzma2test {

using Bytes = std::vector<uint8_t>;

// SplitMix64: the same numbers on every platform and compiler.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [0, bound), bound > 0.
  uint64_t Below(uint64_t bound) { return Next() % bound; }

 private:
  uint64_t state_;
};

inline Bytes RandomBytes(size_t size, uint64_t seed) {
  Rng rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng.Next() >> 56);
  return out;
}

// Compressible text-like data: words from a small vocabulary, with long and short repeats, so that
// encoders use literals, matches at many distances and repeated matches.
inline Bytes TextBytes(size_t size, uint64_t seed) {
  static const char* const kWords[] = {"setup ",   "package ", "entry ",     "the ",  "of ",      "dictionary ",
                                       "chunk ",   "\n",       "Lumenfold ", "0123 ", "decoder ", "range ",
                                       "literal ", "match ",   "stream ",    ", "};
  Rng rng(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const uint64_t pick = rng.Below(100);
    if (pick < 8 && out.size() > 64) {
      // Repeat an earlier stretch, sometimes from far back.
      const size_t len = 8 + static_cast<size_t>(rng.Below(300));
      const size_t from = static_cast<size_t>(rng.Below(out.size()));
      for (size_t i = 0; i < len && out.size() < size; ++i) out.push_back(out[from + (i % (out.size() - from))]);
    } else if (pick < 10) {
      out.push_back(static_cast<uint8_t>(rng.Next() >> 56));
    } else {
      const char* w = kWords[rng.Below(sizeof(kWords) / sizeof(kWords[0]))];
      for (; *w != 0 && out.size() < size; ++w) out.push_back(static_cast<uint8_t>(*w));
    }
  }
  return out;
}

// A stream of uncompressed chunks only, with end marker.
inline Bytes StoredStream(const Bytes& data) {
  Bytes s;
  AppendStored(s, data, true);
  s.push_back(0x00);
  return s;
}

// One chunk of a stream as the walker sees it.
struct Chunk {
  size_t offset = 0;      // of the control byte
  size_t headerSize = 0;  // control byte, sizes, properties byte
  size_t dataSize = 0;    // bytes after the header
  uint8_t control = 0;
  uint32_t unpacked = 0;
};

// Splits a well-formed stream into chunks up to (not including) the end marker. False when the stream
// does not parse.
inline bool WalkChunks(const Bytes& s, std::vector<Chunk>& chunks, size_t* endMarker = nullptr) {
  chunks.clear();
  size_t pos = 0;
  while (pos < s.size()) {
    Chunk c;
    c.offset = pos;
    c.control = s[pos];
    if (c.control == 0x00) {
      if (endMarker) *endMarker = pos;
      return true;
    }
    if (c.control == 0x01 || c.control == 0x02) {
      if (pos + 3 > s.size()) return false;
      c.unpacked = ((uint32_t(s[pos + 1]) << 8) | s[pos + 2]) + 1;
      c.headerSize = 3;
      c.dataSize = c.unpacked;
    } else if (c.control >= 0x80) {
      if (pos + 5 > s.size()) return false;
      c.unpacked = ((uint32_t(c.control & 0x1F) << 16) | (uint32_t(s[pos + 1]) << 8) | s[pos + 2]) + 1;
      c.dataSize = ((size_t(s[pos + 3]) << 8) | s[pos + 4]) + 1;
      c.headerSize = ((c.control >> 5) & 3) >= 2 ? 6 : 5;
    } else {
      return false;
    }
    if (pos + c.headerSize + c.dataSize > s.size()) return false;
    chunks.push_back(c);
    pos += c.headerSize + c.dataSize;
  }
  if (endMarker) *endMarker = s.size();
  return true;
}

// Result of decoding a whole stream through Lzma2Stream.
struct DecodeResult {
  bool initOk = false;
  bool ok = false;                       // every Feed returned true
  Lzma2Fault fault = Lzma2Fault::kNone;  // lastFault after the first false
  std::string error;                     // its text (the stub's), for messages
  Bytes out;                             // every byte the sink received
  size_t blocks = 0;                     // sink calls
  size_t largestBlock = 0;
};

// Decodes stream in pieces of `piece` bytes (0: the whole stream in one Feed), stopping at the first
// false result.
inline DecodeResult DecodeInPieces(uint8_t dictProp, const Bytes& stream, size_t piece) {
  DecodeResult r;
  Lzma2Stream dec;
  r.initOk = dec.Init(dictProp);
  if (!r.initOk) {
    r.fault = dec.lastFault;
    r.error = StubText(r.fault);
    return r;
  }
  const DecodedBlockSink sink = [&r](const uint8_t* data, uint64_t size) {
    r.out.insert(r.out.end(), data, data + size);
    ++r.blocks;
    r.largestBlock = std::max<size_t>(r.largestBlock, static_cast<size_t>(size));
    return true;
  };
  if (piece == 0) piece = std::max<size_t>(stream.size(), 1);
  r.ok = true;
  for (size_t pos = 0; pos < stream.size(); pos += piece) {
    const size_t n = std::min(piece, stream.size() - pos);
    if (!dec.Feed(stream.data() + pos, n, sink)) {
      r.ok = false;
      r.fault = dec.lastFault;
      r.error = StubText(r.fault);
      break;
    }
  }
  return r;
}

// A refusal of the data itself.
inline bool IsDamage(Lzma2Fault fault) { return fault == Lzma2Fault::kDamaged || fault == Lzma2Fault::kFailed; }

inline bool ReadFileBytes(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace lzma2test

// How a failed expectation shows a refusal of the stream: its code's number and the stub's text of it.
inline void PrintTo(Lzma2Fault fault, std::ostream* os) {
  *os << static_cast<int>(fault) << " (" << StubText(fault) << ")";
}
