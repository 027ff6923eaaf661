/*
 * Builds package bytes for tests, whole or in part, and moves them to and from disk. Build and
 * Front work out the data stream first, because the header stores its length, then join header and
 * records; Build also adds the stream. Optional fields of the builder replace single computed
 * values while the rest is still derived from the entries, so a test can make one field disagree
 * with the others. The building methods are const and recompute everything from the current fields
 * on each call.
 */
#include "tests/support/package_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "fsutil/text.h"
#include "platform/win32.h"
#include "tests/support/stored_chunks.h"

namespace lftest {

namespace {

void PutLe(Bytes& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

}  // namespace

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string ToString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A linear congruential generator that relies on 32-bit wraparound: one seed gives the same bytes
// each time, and a longer result starts with the shorter one. Bits 16 to 23 are used because the
// lowest bits repeat after very few steps.
Bytes PatternBytes(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t state = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>(state >> 16);
  }
  return out;
}

Bytes StoredLzma2(const Bytes& decoded, const StoredStreamOptions& options) {
  // A stored chunk keeps its size minus one in 16 bits, hence at most 65536; the lower limit also
  // keeps the division below from dividing by zero.
  const size_t chunk = std::clamp<size_t>(options.chunkSize, 1, 65536);
  Bytes out;
  // Each chunk has a 3-byte header. For 10 bytes in chunks of 4 this reserves 10 + 6 + 8 = 24, and
  // 10 + 9 + 1 = 20 are used with the end marker.
  out.reserve(decoded.size() + decoded.size() / chunk * 3 + 8 + options.trailing.size());
  lzma2test::AppendStored(out, decoded.data(), decoded.size(), true, chunk);
  if (options.endMarker) {
    out.push_back(0x00);
  }
  out.insert(out.end(), options.trailing.begin(), options.trailing.end());
  // The cut comes last, so it counts from the start of the stream and can remove the trailing
  // bytes and end marker too.
  if (options.cutAt && *options.cutAt < out.size()) {
    out.resize(*options.cutAt);
  }
  return out;
}

PackageBuilder& PackageBuilder::Add(const std::string& path, const Bytes& content) {
  TestEntry entry;
  entry.path = path;
  entry.content = content;
  entries.push_back(std::move(entry));
  return *this;
}

PackageBuilder& PackageBuilder::Add(const std::string& path, const std::string& content) {
  return Add(path, ToBytes(content));
}

Bytes PackageBuilder::Decoded() const {
  Bytes out;
  for (const TestEntry& entry : entries) {
    out.insert(out.end(), entry.content.begin(), entry.content.end());
  }
  return out;
}

Bytes PackageBuilder::Records() const {
  Bytes out;
  uint64_t running = 0;
  for (const TestEntry& entry : entries) {
    // An overridden size also shifts the default offsets of later entries, though Decoded still
    // uses the real content. Contents of 3 and 2 bytes get offsets 0 and 3; with the first size
    // set to 10, the second offset is 10.
    const uint64_t size = entry.size.value_or(entry.content.size());
    PutLe(out, entry.pathLength.value_or(static_cast<uint16_t>(entry.path.size())), 2);
    PutLe(out, entry.flags, 2);
    PutLe(out, size, 8);
    PutLe(out, entry.offset.value_or(running), 8);
    out.insert(out.end(), entry.path.begin(), entry.path.end());
    running += size;
  }
  out.insert(out.end(), extraIndexBytes.begin(), extraIndexBytes.end());
  return out;
}

Bytes PackageBuilder::Header(uint64_t dataLength) const {
  Bytes out(magic.begin(), magic.end());
  PutLe(out, version, 2);
  out.insert(out.end(), reserved6.begin(), reserved6.end());
  PutLe(out, entryCount.value_or(static_cast<uint32_t>(entries.size())), 4);
  out.push_back(dictProp);
  out.insert(out.end(), reserved13.begin(), reserved13.end());
  // The default counts extraIndexBytes too, since Records appends them.
  PutLe(out, indexSize.value_or(static_cast<uint32_t>(Records().size())), 4);
  PutLe(out, packedSize.value_or(dataLength), 8);
  return out;
}

Bytes PackageBuilder::Front() const {
  // The header's packedSize follows the data stream even when only the front is wanted.
  const uint64_t dataLength = data ? data->size() : StoredLzma2(Decoded(), stored).size();
  Bytes out = Header(dataLength);
  const Bytes records = Records();
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

Bytes PackageBuilder::Build() const {
  const Bytes stream = data ? *data : StoredLzma2(Decoded(), stored);
  Bytes out = Header(stream.size());
  const Bytes records = Records();
  out.insert(out.end(), records.begin(), records.end());
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

bool WriteFileBytes(const std::wstring& path, const Bytes& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool ok = true;
  size_t pos = 0;
  while (ok && pos < bytes.size()) {
    // Requests are capped at 16 MiB so the length fits a DWORD. Empty input skips the loop and
    // leaves an empty file.
    const DWORD request = static_cast<DWORD>(std::min<size_t>(bytes.size() - pos, 1u << 24));
    DWORD written = 0;
    ok = WriteFile(file, bytes.data() + pos, request, &written, nullptr) && written == request;
    pos += written;
  }
  // CloseHandle stands first so that the handle is closed even after a failed write.
  return CloseHandle(file) && ok;
}

bool ReadFileBytes(const std::wstring& path, Bytes& bytes) {
  bytes.clear();
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool ok = true;
  uint8_t piece[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, piece, sizeof(piece), &got, nullptr)) {
      ok = false;
      break;
    }
    // A successful read of zero bytes marks the end of the file.
    if (got == 0) {
      break;
    }
    bytes.insert(bytes.end(), piece, piece + got);
  }
  CloseHandle(file);
  return ok;
}

void ExpectSameIndex(const PackageIndex& got, const PackageIndex& want) {
  EXPECT_EQ(got.dictProp, want.dictProp);
  EXPECT_EQ(got.dataOffset, want.dataOffset);
  EXPECT_EQ(got.packedSize, want.packedSize);
  EXPECT_EQ(got.unpackedTotal, want.unpackedTotal);
  // This one must be an ASSERT: it returns on a mismatch, before the loop uses got's count to
  // index want.
  ASSERT_EQ(got.entries.size(), want.entries.size());
  for (size_t i = 0; i < got.entries.size(); ++i) {
    EXPECT_EQ(got.entries[i].path, want.entries[i].path) << "entry " << i;
    EXPECT_EQ(got.entries[i].size, want.entries[i].size) << "entry " << i;
    EXPECT_EQ(got.entries[i].offset, want.entries[i].offset) << "entry " << i;
    EXPECT_EQ(got.entries[i].flags, want.entries[i].flags) << "entry " << i;
  }
}

std::wstring Wide(const std::string& utf8) { return Utf8ToWide(utf8); }

}  // namespace lftest

void PrintTo(const IndexProblem& problem, std::ostream* os) {
  *os << "{fault " << static_cast<int>(problem.fault) << ", path " << testing::PrintToString(problem.path) << "}";
}
