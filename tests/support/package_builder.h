// Builds package bytes for tests, on both builds and without a compressor: the data stream is either a
// "stored" LZMA2 stream (uncompressed chunks) of the entries' contents or bytes the test supplies.
// Every header and record field can be overridden to make damaged packages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "package/index.h"

namespace lftest {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& text);
std::string ToString(const Bytes& bytes);

// `size` bytes of a deterministic pattern that differs with `seed`.
Bytes PatternBytes(size_t size, uint32_t seed);

struct TestEntry {
  std::string path;  // path bytes written into the record
  Bytes content;     // decoded bytes of the entry
  uint16_t flags = 0;
  std::optional<uint64_t> size;        // recorded size; default content.size()
  std::optional<uint64_t> offset;      // recorded offset; default the sum of the recorded sizes before it
  std::optional<uint16_t> pathLength;  // recorded pathLength; default path.size()
};

struct StoredStreamOptions {
  size_t chunkSize = 65536;     // uncompressed bytes per chunk (at most 65536)
  bool endMarker = true;        // the closing 0x00
  Bytes trailing;               // bytes after the end marker
  std::optional<size_t> cutAt;  // keep only the first N bytes of the stream
};

// Uncompressed LZMA2 chunks of `decoded`: control 0x01 (dictionary reset) for the first chunk, 0x02 for
// the others, a big-endian (size - 1), the bytes; then 0x00.
Bytes StoredLzma2(const Bytes& decoded, const StoredStreamOptions& options = {});

struct PackageBuilder {
  std::vector<TestEntry> entries;
  uint8_t dictProp = 16;
  std::array<uint8_t, 4> magic = {'L', 'F', 'P', 'K'};
  uint16_t version = 1;
  std::array<uint8_t, 2> reserved6 = {0, 0};
  std::array<uint8_t, 3> reserved13 = {0, 0, 0};
  std::optional<uint32_t> entryCount;  // default entries.size()
  std::optional<uint32_t> indexSize;   // default the length of the records plus extraIndexBytes
  std::optional<uint64_t> packedSize;  // default the length of the data stream
  Bytes extraIndexBytes;               // raw bytes after the last record, inside the index
  std::optional<Bytes> data;           // the data stream as given; default StoredLzma2 of the contents
  StoredStreamOptions stored;

  PackageBuilder& Add(const std::string& path, const Bytes& content);
  PackageBuilder& Add(const std::string& path, const std::string& content);

  Bytes Decoded() const;  // every entry's content in index order
  Bytes Records() const;  // the index records plus extraIndexBytes
  Bytes Header(uint64_t dataLength) const;
  Bytes Front() const;  // header and index only, as Build() writes them
  Bytes Build() const;  // the whole package
};

// Every field of `got` equals `want`'s, entry by entry (gtest expectations).
void ExpectSameIndex(const PackageIndex& got, const PackageIndex& want);

// Whole-file helpers over the Win32 layer.
bool WriteFileBytes(const std::wstring& path, const Bytes& bytes);
bool ReadFileBytes(const std::wstring& path, Bytes& bytes);

// UTF-8 to wide (Utf8ToWide of fsutil/text.h).
std::wstring Wide(const std::string& utf8);

}  // namespace lftest

// How a failed expectation shows a refusal of the parser or the reader: its code's number and the path.
void PrintTo(const IndexProblem& problem, std::ostream* os);
