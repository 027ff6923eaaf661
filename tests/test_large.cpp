// Packages past the 32-bit sizes: an entry larger than 4 GiB and an unpacked total beyond 2^32,
// extracted for real onto the disk (about 4.3 GB written, then removed).
//
// The data stream is made from pieces: the decoded stream is cut into blocks of 64 MiB, each block is
// encoded on its own by liblzma's raw LZMA2 encoder (so each starts with a dictionary reset), and every
// block that holds only zeros reuses one encoding. The encoded stream stays below a megabyte and the
// test never holds more than one block of decoded data.
#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extract/extractor.h"
#include "fsutil/path.h"
#include "package/reader.h"
#include "platform/win32.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using lftest::Bytes;
using lftest::PackageBuilder;

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t k4GiB = uint64_t{1} << 32;
constexpr uint64_t kBlock = 64 * kMiB;
constexpr uint8_t kDictProp = 16;  // 1 MiB, as the encoder below uses

// Bytes at fixed places of the decoded stream; everything else is zero.
struct Marker {
  uint64_t offset;  // in the decoded stream
  std::string bytes;
};

// One block of the decoded stream, [start, start + length), with its markers filled in.
Bytes DecodedBlock(uint64_t start, uint64_t length, const std::vector<Marker>& markers) {
  Bytes block(static_cast<size_t>(length), 0);
  for (const Marker& m : markers) {
    for (size_t i = 0; i < m.bytes.size(); ++i) {
      const uint64_t at = m.offset + i;
      if (at >= start && at < start + length) block[static_cast<size_t>(at - start)] = static_cast<uint8_t>(m.bytes[i]);
    }
  }
  return block;
}

// A raw LZMA2 stream of `data` without its closing 0x00: it begins with a dictionary reset, so such
// pieces can follow one another in one stream.
bool EncodePiece(const Bytes& data, Bytes& out, std::string& error) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 0) != 0) {
    error = "preset";
    return false;
  }
  options.dict_size = 1u << 20;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) {
    error = "lzma_raw_encoder";
    return false;
  }
  Bytes encoded(data.size() / 1000 + 65536);
  stream.next_in = data.data();
  stream.avail_in = data.size();
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK) {
    if (stream.total_out == encoded.size()) encoded.resize(encoded.size() * 2);
    stream.next_out = encoded.data() + stream.total_out;
    stream.avail_out = encoded.size() - stream.total_out;
    ret = lzma_code(&stream, LZMA_FINISH);
  }
  encoded.resize(static_cast<size_t>(stream.total_out));
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END || encoded.size() < 2 || encoded.back() != 0x00 ||
      ((encoded[0] & 0xE0) != 0xE0 && encoded[0] != 0x01)) {
    error = "unexpected encoder result";
    return false;
  }
  encoded.pop_back();
  out.insert(out.end(), encoded.begin(), encoded.end());
  return true;
}

// The whole data stream for a decoded stream of `total` bytes holding `markers`.
bool EncodeStream(uint64_t total, const std::vector<Marker>& markers, Bytes& out, std::string& error) {
  Bytes zeroBlock;
  for (uint64_t start = 0; start < total; start += kBlock) {
    const uint64_t length = std::min(kBlock, total - start);
    const bool plain = length == kBlock && std::none_of(markers.begin(), markers.end(), [&](const Marker& m) {
                         return m.offset < start + length && m.offset + m.bytes.size() > start;
                       });
    if (plain) {
      if (zeroBlock.empty() && !EncodePiece(Bytes(kBlock, 0), zeroBlock, error)) return false;
      out.insert(out.end(), zeroBlock.begin(), zeroBlock.end());
    } else if (!EncodePiece(DecodedBlock(start, length, markers), out, error)) {
      return false;
    }
  }
  out.push_back(0x00);
  return true;
}

uint64_t FileSize(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return UINT64_MAX;
  LARGE_INTEGER zero{};
  LARGE_INTEGER end{};
  const BOOL ok = SetFilePointerEx(file, zero, &end, FILE_END);
  CloseHandle(file);
  return ok ? static_cast<uint64_t>(end.QuadPart) : UINT64_MAX;
}

// Reads the file at `path` whole, in pieces of 1 MiB, and compares it with the decoded stream from
// `start` on: the first difference is reported as its offset in the file, or UINT64_MAX if none.
uint64_t FirstDifference(const std::wstring& path, uint64_t start, uint64_t length,
                         const std::vector<Marker>& markers) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  Bytes piece(kMiB);
  uint64_t done = 0;
  uint64_t difference = UINT64_MAX;
  while (done < length && difference == UINT64_MAX) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(kMiB, length - done));
    DWORD got = 0;
    if (!ReadFile(file, piece.data(), want, &got, nullptr) || got != want) {
      difference = done;
      break;
    }
    const Bytes expected = DecodedBlock(start + done, want, markers);
    if (std::memcmp(piece.data(), expected.data(), want) != 0) {
      size_t i = 0;
      while (piece[i] == expected[i]) ++i;
      difference = done + i;
    }
    done += want;
  }
  CloseHandle(file);
  return difference;
}

struct Progress {
  uint64_t calls = 0;
  uint64_t lastDone = 0;
  uint64_t lastTotal = 0;
  bool rising = true;
  bool totalSteady = true;
};

// first.txt, then an entry of 4 GiB + 3 MiB + 7 bytes that starts at offset 12 and so spans stream
// offset 2^32, then after/after.txt, which starts beyond 2^32.
TEST(LargePackage, EntryBeyondFourGiBAndTotalBeyond32BitsExtract) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());

  const std::string first = "first entry\n";
  const uint64_t bigSize = k4GiB + 3 * kMiB + 7;
  const std::string after = "after the big entry\n";
  const uint64_t bigStart = first.size();
  const uint64_t afterStart = bigStart + bigSize;
  const uint64_t total = afterStart + after.size();
  const std::vector<Marker> markers = {
      {0, first},
      {bigStart, "BIG-START"},
      {bigStart + 1000 * kMiB + 1, "ONE-GIB"},
      {bigStart + k4GiB - 9, "BELOW4GiB"},  // the last byte at entry offset 2^32 - 1
      {bigStart + k4GiB, "ABOVE4GiB"},      // the first byte at entry offset 2^32
      {k4GiB - 2, "S-4G"},                  // across stream offset 2^32
      {afterStart - 7, "BIG-END"},
      {afterStart, after},
  };

  Bytes stream;
  std::string encodeError;
  ASSERT_TRUE(EncodeStream(total, markers, stream, encodeError)) << encodeError;

  PackageBuilder builder;
  builder.dictProp = kDictProp;
  builder.Add("first.txt", first);
  builder.Add("big/zeros.bin", Bytes());
  builder.entries.back().size = bigSize;
  builder.Add("after/after.txt", after);
  builder.data = stream;
  const std::wstring package = temp.File(L"large.lfpk");
  ASSERT_TRUE(lftest::WriteFileBytes(package, builder.Build()));

  PackageIndex index;
  IndexProblem refusal;
  ASSERT_TRUE(ReadPackageIndex(package, index, refusal)) << testing::PrintToString(refusal);
  EXPECT_EQ(index.unpackedTotal, total);
  ASSERT_EQ(index.entries.size(), 3u);
  EXPECT_EQ(index.entries[1].size, bigSize);
  EXPECT_EQ(index.entries[2].offset, afterStart);

  Progress p;
  const ProgressCallback progress = [&p](uint64_t done, uint64_t all) {
    if (done <= p.lastDone && p.calls > 0) p.rising = false;
    if (p.calls > 0 && all != p.lastTotal) p.totalSteady = false;
    ++p.calls;
    p.lastDone = done;
    p.lastTotal = all;
  };
  const std::wstring dest = temp.File(L"dest");
  std::wstring error = L"untouched";
  ASSERT_TRUE(ExtractPackage(package, dest, progress, nullptr, error)) << testing::PrintToString(error);

  EXPECT_TRUE(p.rising);
  EXPECT_TRUE(p.totalSteady);
  EXPECT_EQ(p.lastDone, total);
  EXPECT_EQ(p.lastTotal, total);
  EXPECT_GE(p.calls, bigSize / 262144);  // one report per decoded block at least

  const std::wstring big = JoinPath(dest, L"big\\zeros.bin");
  EXPECT_EQ(FileSize(JoinPath(dest, L"first.txt")), first.size());
  EXPECT_EQ(FileSize(big), bigSize);
  EXPECT_EQ(FileSize(JoinPath(dest, L"after\\after.txt")), after.size());
  EXPECT_EQ(FirstDifference(JoinPath(dest, L"first.txt"), 0, first.size(), markers), UINT64_MAX);
  EXPECT_EQ(FirstDifference(big, bigStart, bigSize, markers), UINT64_MAX);
  EXPECT_EQ(FirstDifference(JoinPath(dest, L"after\\after.txt"), afterStart, after.size(), markers), UINT64_MAX);
}

// A package whose index promises 4.5 GiB while its stream holds 1 MiB: the completeness text shows the
// total in gigabytes, not a size cut to 32 bits (which would read 512.0 MB).
TEST(LargePackage, IncompleteTextShowsTotalBeyond32Bits) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  Bytes stream;
  std::string encodeError;
  ASSERT_TRUE(EncodePiece(Bytes(kMiB, 0), stream, encodeError)) << encodeError;
  stream.push_back(0x00);

  PackageBuilder builder;
  builder.dictProp = kDictProp;
  builder.Add("big.bin", Bytes());
  builder.entries.back().size = k4GiB + k4GiB / 8;
  builder.data = stream;
  const std::wstring package = temp.File(L"short.lfpk");
  ASSERT_TRUE(lftest::WriteFileBytes(package, builder.Build()));

  uint64_t lastDone = 0;
  uint64_t lastTotal = 0;
  const ProgressCallback progress = [&](uint64_t done, uint64_t all) {
    lastDone = done;
    lastTotal = all;
  };
  std::wstring error;
  EXPECT_FALSE(ExtractPackage(package, temp.File(L"dest"), progress, nullptr, error));
  EXPECT_EQ(error, L"安装包不完整（1.0 MB / 4.50 GB）");
  EXPECT_EQ(lastDone, kMiB);
  EXPECT_EQ(lastTotal, k4GiB + k4GiB / 8);
  EXPECT_EQ(FileSize(temp.File(L"dest\\big.bin")), kMiB);  // what was written stays
}

}  // namespace
