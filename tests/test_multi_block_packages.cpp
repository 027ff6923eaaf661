// Packages whose stream is made of several blocks of the block encoder (written on the host by
// make_multi_block_packages): each block starts on a chunk boundary with the reset it was made with, and
// the extractor gives back every entry, on both builds; and this build's encoder (lfpack.exe's on the Windows
// build) makes the same stream from the same entries and layout.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "package/format.h"
#include "tests/support/lzma2_test_util.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"
#include "tools/encoder/encoder.h"

#ifndef LF_MULTI_BLOCK_DIR
#error "LF_MULTI_BLOCK_DIR must name the directory of the multi-block packages"
#endif

namespace {

using lftest::Bytes;
using lftest::Wide;

const std::string kDir = LF_MULTI_BLOCK_DIR;

// The name may hold slashes itself, as it does when a manifest path is appended to
// "<case>.expected/".
std::wstring FixturePath(const std::string& name) { return Wide(kDir + "/" + name); }

// A read failure is recorded with EXPECT because ASSERT cannot return from a function that yields
// a value, so the caller goes on with the lines it gets. A final newline adds no empty last line.
std::vector<std::string> Lines(const std::string& name) {
  Bytes bytes;
  EXPECT_TRUE(lftest::ReadFileBytes(FixturePath(name), bytes)) << name;
  std::istringstream in(lftest::ToString(bytes));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Cases() { return Lines("cases"); }

// The other tests loop over whatever the list names, so a case missing from it would drop out of
// them without a failure. Extra cases are allowed here.
TEST(MultiBlockPackages, TheFixtureHasEveryCase) {
  const std::vector<std::string> cases = Cases();
  for (const char* want : {"solid", "primed", "unprimed_middle", "stored_first", "empty_entries", "odd_boundaries"}) {
    EXPECT_NE(std::find(cases.begin(), cases.end(), want), cases.end()) << want;
  }
}

TEST(MultiBlockPackages, BlocksStartOnChunksWithTheirReset) {
  for (const std::string& name : Cases()) {
    SCOPED_TRACE(name);
    Bytes package;
    ASSERT_TRUE(lftest::ReadFileBytes(FixturePath(name + ".lfpk"), package));
    // The stream follows the header and the index, whose size the header holds as a little-endian
    // 32-bit number.
    const uint64_t dataOffset = kHeaderSize + ReadLe32(&package[kIndexSizeOffset]);
    const Bytes stream(package.begin() + static_cast<std::ptrdiff_t>(dataOffset), package.end());
    std::vector<lzma2test::Chunk> chunks;
    size_t end = 0;
    ASSERT_TRUE(lzma2test::WalkChunks(stream, chunks, &end));
    // The walk stops at the end marker, which has to be the last byte: nothing may follow it.
    EXPECT_EQ(end + 1, stream.size());
    // The decoded offset at which each chunk starts.
    std::vector<uint64_t> starts;
    // A running sum of unpacked sizes: chunks of 65536, 65536 and 10 bytes start at 0, 65536 and
    // 131072. Starts and chunks share their indexes, which the lookup below relies on.
    uint64_t decoded = 0;
    for (const lzma2test::Chunk& chunk : chunks) {
      starts.push_back(decoded);
      decoded += chunk.unpacked;
    }
    size_t keeps = 0;
    for (const std::string& line : Lines(name + ".blocks")) {
      std::istringstream fields(line);
      uint64_t offset = 0;
      std::string kind;
      fields >> offset >> kind;
      const auto at = std::find(starts.begin(), starts.end(), offset);
      ASSERT_NE(at, starts.end()) << "no chunk starts at the block's offset " << offset;
      const lzma2test::Chunk& chunk = chunks[static_cast<size_t>(at - starts.begin())];
      // An LZMA chunk holds its reset in bits 5 and 6: 0xE0 gives 3 (dictionary, properties and
      // state), 0xC0 gives 2 (the dictionary is kept), 0x80 gives 0. Stored chunks get -1, so only
      // their control byte can match below.
      const int reset = chunk.control >= 0x80 ? (chunk.control >> 5) & 3 : -1;
      if (kind == "reset") {
        EXPECT_TRUE(chunk.control == 0x01 || reset == 3) << offset << ": control " << int{chunk.control};
      } else {
        // Every kind other than "reset" lands here. The block must keep the dictionary, since its
        // matches may reach into earlier bytes, yet take new properties and state unless it starts
        // with a stored chunk.
        ++keeps;
        EXPECT_TRUE(chunk.control == 0x02 || reset == 2) << offset << ": control " << int{chunk.control};
      }
    }
    if (name != "solid") {
      EXPECT_GT(keeps, 0u) << "at least one primed block";
    }
    // No dictionary reset anywhere but at the start of a block made with one.
    size_t resets = 0;
    for (const lzma2test::Chunk& chunk : chunks) {
      // Controls 0xE0 to 0xFF shift down to 7, the LZMA form of a dictionary reset; 0x01 is the
      // stored form. The loop above found one at each reset block's start, so equal counts leave
      // none elsewhere.
      resets += chunk.control == 0x01 || (chunk.control >= 0x80 && (chunk.control >> 5) == 7) ? 1 : 0;
    }
    size_t resetBlocks = 0;
    for (const std::string& line : Lines(name + ".blocks")) {
      resetBlocks += line.find(" reset") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(resets, resetBlocks);
  }
}

TEST(MultiBlockPackages, ExtractionGivesBackEveryEntry) {
  for (const std::string& name : Cases()) {
    SCOPED_TRACE(name);
    lftest::TempDir temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::wstring dest = temp.File(L"out");
    std::wstring error;
    ASSERT_TRUE(ExtractPackage(FixturePath(name + ".lfpk"), dest, nullptr, nullptr, error))
        << lftest::ToString(Bytes(error.begin(), error.end()));
    for (const std::string& path : Lines(name + ".manifest")) {
      Bytes want;
      Bytes got;
      ASSERT_TRUE(lftest::ReadFileBytes(FixturePath(name + ".expected/" + path), want)) << path;
      std::wstring extracted = dest + L"\\" + Wide(path);
      // Manifest paths use forward slashes, so the joined path is rewritten to backslashes
      // throughout.
      for (wchar_t& c : extracted) {
        c = c == L'/' ? L'\\' : c;
      }
      ASSERT_TRUE(lftest::ReadFileBytes(extracted, got)) << path;
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files' contents; the
      // sizes are enough.
      EXPECT_TRUE(got == want) << path << ": " << got.size() << " bytes, want " << want.size();
    }
  }
}

TEST(MultiBlockPackages, ThisBuildsEncoderMakesTheSameStreams) {
  for (const std::string& name : Cases()) {
    SCOPED_TRACE(name);
    Bytes package;
    ASSERT_TRUE(lftest::ReadFileBytes(FixturePath(name + ".lfpk"), package));
    const uint64_t dataOffset = kHeaderSize + ReadLe32(&package[kIndexSizeOffset]);
    const Bytes stream(package.begin() + static_cast<std::ptrdiff_t>(dataOffset), package.end());
    Bytes input;
    // The encoder's input is the entries joined in manifest order. Another order would give other
    // bytes, and the layout's block sizes would cut them elsewhere.
    for (const std::string& path : Lines(name + ".manifest")) {
      Bytes content;
      ASSERT_TRUE(lftest::ReadFileBytes(FixturePath(name + ".expected/" + path), content)) << path;
      input.insert(input.end(), content.begin(), content.end());
    }
    lfencoder::EncoderOptions options;
    // Only the dictionary property and the layout are taken from the fixture; the preset stays at
    // its default, so the fixtures match only while that default gives the same stream.
    options.dictProp = package[kDictPropOffset];
    for (const std::string& line : Lines(name + ".layout")) {
      std::istringstream fields(line);
      lfencoder::Block block;
      fields >> block.size >> block.primeSize;
      options.layout.push_back(block);
    }
    // The thread count may change how blocks are scheduled but not one output byte, so one worker
    // and several are held against the same fixture.
    for (const unsigned threads : {1u, 3u}) {
      options.threads = threads;
      Bytes again;
      std::string error;
      ASSERT_TRUE(lfencoder::EncodeBuffer(input.data(), input.size(), options, again, error)) << error;
      EXPECT_TRUE(again == stream) << threads << " threads: " << again.size() << " bytes, the fixture "
                                   << stream.size();
    }
  }
}

}  // namespace
