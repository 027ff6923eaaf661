/*
 * Checks how header and index bytes become a PackageIndex, which defect is reported when they
 * cannot, and which entry paths are allowed. PackageBuilder makes the packages, and a test
 * overrides single fields to plant one defect in otherwise valid bytes. The outputs often start
 * out filled, from Dirty and kMarker, so that a field the parser resets can be told from one it
 * leaves alone. ParsePackageIndexHeld, which gets only the first part of the bytes plus the full
 * length, is measured against ParsePackageIndex on the same bytes padded with zeros.
 */
#include "package/index.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "package/format.h"
#include "tests/support/package_builder.h"

namespace {

using lftest::Bytes;
using lftest::PackageBuilder;

// Expected problems are compared whole, path text included. The text is empty for these faults;
// the refusals built by IllegalPath are the ones that name a path.
const IndexProblem kTooShort{IndexFault::kTooShort, ""};
const IndexProblem kBadMagic{IndexFault::kBadMagic, ""};
const IndexProblem kBadVersion{IndexFault::kUnsupportedVersion, ""};
const IndexProblem kTooManyEntries{IndexFault::kTooManyEntries, ""};
const IndexProblem kTruncated{IndexFault::kTruncated, ""};
const IndexProblem kCorrupt{IndexFault::kDamaged, ""};
const IndexProblem kPathOutOfBounds{IndexFault::kPathOutOfBounds, ""};
const IndexProblem kOffsetGap{IndexFault::kOffsetGap, ""};
// A problem that no parse gives, to see what the parser leaves alone and what it replaces.
const IndexProblem kMarker{IndexFault::kCannotOpen, "marker"};

// Takes a std::string so that a path with a zero byte inside keeps its full length.
IndexProblem IllegalPath(const std::string& path) { return IndexProblem{IndexFault::kBadPath, path}; }

bool Parse(const Bytes& bytes, PackageIndex& out, IndexProblem& problem) {
  return ParsePackageIndex(bytes.data(), bytes.size(), out, problem);
}

// The shared valid package. Sizes 8, 10 and 0 put the entries at offsets 0, 8 and 18, and the
// records take 31 + 30 + 30 = 91 index bytes. The truncation and offset cases below count on these
// numbers.
PackageBuilder ThreeEntries() {
  PackageBuilder b;
  b.dictProp = 28;
  b.Add("setupui.exe", "MZ-setup");
  b.Add("data/a.bin", "0123456789");
  b.Add("data/empty", "");
  return b;
}

// A PackageIndex that holds something, to see that the parser resets it.
PackageIndex Dirty() {
  PackageIndex index;
  index.dictProp = 9;
  index.dataOffset = 99;
  index.packedSize = 77;
  index.unpackedTotal = 55;
  index.entries.push_back(PackageEntry{"old", 1, 2, 3});
  return index;
}

// The state of a PackageIndex after a refusal that comes before the header fields are stored.
void ExpectEmpty(const PackageIndex& index) {
  EXPECT_EQ(index.dictProp, 0);
  EXPECT_EQ(index.dataOffset, 0u);
  EXPECT_EQ(index.packedSize, 0u);
  EXPECT_EQ(index.unpackedTotal, 0u);
  EXPECT_TRUE(index.entries.empty());
}

TEST(ParsePackageIndex, ValidPackageFillsEverything) {
  PackageBuilder b = ThreeEntries();
  b.packedSize = 4242;
  const Bytes bytes = b.Build();
  PackageIndex index = Dirty();
  IndexProblem problem = kMarker;
  ASSERT_TRUE(Parse(bytes, index, problem));
  EXPECT_EQ(problem, kMarker);  // never cleared on success
  EXPECT_EQ(index.dictProp, 28);
  EXPECT_EQ(index.packedSize, 4242u);
  // The header's 28 bytes, then for each record a fixed part of 20 and its path: 28 + 91 = 119.
  EXPECT_EQ(index.dataOffset, 28u + (20 + 11) + (20 + 10) + (20 + 10));
  EXPECT_EQ(index.unpackedTotal, 18u);
  ASSERT_EQ(index.entries.size(), 3u);
  EXPECT_EQ(index.entries[0].path, "setupui.exe");
  EXPECT_EQ(index.entries[0].size, 8u);
  EXPECT_EQ(index.entries[0].offset, 0u);
  EXPECT_EQ(index.entries[1].path, "data/a.bin");
  EXPECT_EQ(index.entries[1].offset, 8u);
  EXPECT_EQ(index.entries[2].size, 0u);
  EXPECT_EQ(index.entries[2].offset, 18u);
  EXPECT_EQ(index.entries.capacity(), 3u);
}

TEST(ParsePackageIndex, WorkedExampleHeaderAndRecords) {
  PackageBuilder b;
  b.dictProp = 28;
  const std::vector<std::pair<std::string, uint64_t>> shape = {
      {"setupui.exe", 302080}, {"Qt5Core.dll", 6023664}, {"Qt5Gui.dll", 7008240}, {"platforms/qwindows.dll", 1477104}};
  // Entries are pushed directly so that sizes of several megabytes can be declared without holding
  // such contents. Offsets are left for the builder to work out.
  for (const auto& [path, size] : shape) {
    lftest::TestEntry e;
    e.path = path;
    e.size = size;
    b.entries.push_back(e);
  }
  // One byte of data against a declared total of 14811088: the parser does not compare the two.
  b.data = Bytes{0x00};
  const Bytes bytes = b.Build();
  // The first record as stored: length 11, flags 0, size 302080, offset 0, then the path.
  const Bytes firstRecord = {0x0B, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x04, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0,    0,    0,    0,    0,    0,    0,    0};
  // Records start right after the 28-byte header and store numbers low byte first: 302080 is
  // 0x49C00, hence 00 9C 04.
  EXPECT_TRUE(std::equal(firstRecord.begin(), firstRecord.end(), bytes.begin() + 28));
  PackageIndex index;
  IndexProblem problem;
  ASSERT_TRUE(Parse(bytes, index, problem)) << testing::PrintToString(problem);
  // 28 + 31 + 31 + 30 + 42, each record being 20 bytes plus its path.
  EXPECT_EQ(index.dataOffset, 162u);
  EXPECT_EQ(index.unpackedTotal, 14811088u);
  ASSERT_EQ(index.entries.size(), 4u);
  // Each offset is the sum of the sizes before it: 302080 + 6023664 = 6325744, and 7008240 more
  // gives 13333984.
  EXPECT_EQ(index.entries[2].offset, 6325744u);
  EXPECT_EQ(index.entries[3].offset, 13333984u);
  EXPECT_EQ(index.entries[3].path, "platforms/qwindows.dll");
}

// One damaged package with the problem it must give. A refusal can come before the header fields
// are stored, after them, or partway through the records, and the last three fields tell these
// apart.
struct RefusalCase {
  const char* name;
  Bytes bytes;
  IndexProblem problem;
  // What out holds afterwards.
  bool headerFieldsSet;
  // Entries accepted before the refusal stay in out, and unpackedTotal covers exactly those.
  size_t entries;
  uint64_t unpackedTotal;
};

std::vector<RefusalCase> RefusalCases() {
  std::vector<RefusalCase> cases;
  const Bytes valid = ThreeEntries().Build();

  cases.push_back({"empty", Bytes{}, kTooShort, false, 0, 0});
  // One byte less than the header needs.
  cases.push_back({"27 bytes of a valid header", Bytes(valid.begin(), valid.begin() + 27), kTooShort, false, 0, 0});
  {
    Bytes b = valid;
    b[3] = 'k';
    cases.push_back({"magic", b, kBadMagic, false, 0, 0});
  }
  {
    PackageBuilder p = ThreeEntries();
    p.version = 2;
    cases.push_back({"version 2", p.Build(), kBadVersion, false, 0, 0});
    p.version = 0x0100;  // byte order matters: bytes 00 01
    cases.push_back({"version 256", p.Build(), kBadVersion, false, 0, 0});
  }
  {
    PackageBuilder p = ThreeEntries();
    // One above the inclusive limit of 500000.
    p.entryCount = 500001;
    p.indexSize = 0xFFFFFFFFu;  // the count is judged before the truncation
    cases.push_back({"entryCount 500001", p.Build(), kTooManyEntries, true, 0, 0});
  }
  {
    // Front ends where the index ends, so dropping its last byte leaves 118 of the 119 bytes
    // needed. No entry is kept, because the length is judged before the first record is read.
    const Bytes front = ThreeEntries().Front();
    cases.push_back({"index one byte short", Bytes(front.begin(), front.end() - 1), kTruncated, true, 0, 0});
  }
  {
    // Room for the first record only, but three announced: the second fixed part does not fit.
    PackageBuilder p = ThreeEntries();
    // The first record uses 31 of these 50 bytes. The 19 left are one short of a fixed part.
    p.indexSize = 20 + 11 + 19;
    cases.push_back({"fixed part past the index", p.Build(), kCorrupt, true, 1, 8});
  }
  {
    PackageBuilder p = ThreeEntries();
    // After the first record and the second fixed part, 9 bytes remain for a path of 10. This has
    // its own fault, distinct from a fixed part that does not fit.
    p.indexSize = 20 + 11 + 20 + 9;
    cases.push_back({"path past the index", p.Build(), kPathOutOfBounds, true, 1, 8});
  }
  {
    PackageBuilder p = ThreeEntries();
    // Overrides only the stored length. The path is refused before the entry is added, so out
    // keeps none.
    p.entries[0].pathLength = 0;
    p.entryCount = 1;
    cases.push_back({"path length 0", p.Build(), IllegalPath(""), true, 0, 0});
  }
  {
    PackageBuilder p = ThreeEntries();
    // The explicit length matters: built from the literal alone, the string would end at the zero
    // byte as "da".
    p.entries[1].path = std::string("da\0ta/..", 8);
    cases.push_back({"illegal second path", p.Build(), IllegalPath(std::string("da\0ta/..", 8)), true, 1, 8});
  }
  {
    PackageBuilder p = ThreeEntries();
    p.entries[0].offset = 1;
    cases.push_back({"first offset not 0", p.Build(), kOffsetGap, true, 0, 0});
  }
  {
    PackageBuilder p = ThreeEntries();
    // The running total is 18 by then, so 17 is refused even though the entry is empty and would
    // overlap nothing.
    p.entries[2].offset = 17;
    cases.push_back({"third offset wrong", p.Build(), kOffsetGap, true, 2, 18});
  }
  return cases;
}

TEST(ParsePackageIndex, RefusalsAndWhatOutKeeps) {
  for (const RefusalCase& c : RefusalCases()) {
    SCOPED_TRACE(c.name);
    PackageIndex index = Dirty();
    IndexProblem problem = kMarker;
    EXPECT_FALSE(Parse(c.bytes, index, problem));
    EXPECT_EQ(problem, c.problem);
    if (c.headerFieldsSet) {
      EXPECT_EQ(index.dictProp, 28);
      // Read back from the case's own bytes, since several cases override the index size. The
      // 64-bit 28 keeps the sum from wrapping when that size is 0xFFFFFFFF.
      EXPECT_EQ(index.dataOffset, uint64_t{28} + ReadLe32(c.bytes.data() + 16));
      EXPECT_EQ(index.packedSize, ReadLe64(c.bytes.data() + 20));
      EXPECT_EQ(index.entries.size(), c.entries);
      EXPECT_EQ(index.unpackedTotal, c.unpackedTotal);
    } else {
      ExpectEmpty(index);
    }
  }
}

// The length is judged before the contents, so the fault is the same for each fill value.
TEST(ParsePackageIndex, TwentySevenBytesRefusedWhateverTheyHold) {
  for (int fill : {0x00, 0x4C, 0xFF}) {
    Bytes bytes(27, static_cast<uint8_t>(fill));
    PackageIndex index = Dirty();
    IndexProblem problem;
    EXPECT_FALSE(Parse(bytes, index, problem));
    EXPECT_EQ(problem, kTooShort);
    ExpectEmpty(index);
  }
}

TEST(ParsePackageIndex, HeaderOnlyWithNoEntries) {
  PackageBuilder p;
  const Bytes front = p.Front();
  ASSERT_EQ(front.size(), 28u);
  PackageIndex index = Dirty();
  IndexProblem problem;
  ASSERT_TRUE(Parse(front, index, problem));
  EXPECT_EQ(index.dataOffset, 28u);
  EXPECT_EQ(index.unpackedTotal, 0u);
  EXPECT_TRUE(index.entries.empty());
  // The problem was default-constructed and success writes nothing to it.
  EXPECT_EQ(problem, IndexProblem{});
}

TEST(ParsePackageIndex, NoEntriesIgnoresTheIndexBytes) {
  PackageBuilder p;
  // These bytes would make no valid record, but with a count of 0 they are not looked at. They
  // still push the data start to 28 + 50 = 78.
  p.extraIndexBytes = Bytes(50, 0xEE);
  PackageIndex index;
  IndexProblem problem;
  ASSERT_TRUE(Parse(p.Build(), index, problem));
  EXPECT_EQ(index.dataOffset, 78u);
  EXPECT_TRUE(index.entries.empty());
}

TEST(ParsePackageIndex, BufferEndingAtTheIndexIsEnoughAndTheParserReadsNoFurther) {
  // The packed data is absent here, and that is no truncation: the parser requires only the header
  // and the index.
  const Bytes front = ThreeEntries().Front();
  // Copy into an exactly-sized heap block so a read past it would be caught by the sanitizers.
  std::vector<uint8_t> exact(front.begin(), front.end());
  PackageIndex index;
  IndexProblem problem;
  ASSERT_TRUE(ParsePackageIndex(exact.data(), exact.size(), index, problem)) << testing::PrintToString(problem);
  EXPECT_EQ(index.entries.size(), 3u);
}

TEST(ParsePackageIndex, EntryCountLimitIsInclusive) {
  // 500000 empty entries named "a": the count is allowed and the reservation is exact.
  PackageBuilder p;
  // The count is set by hand because the records are appended as raw bytes rather than as builder
  // entries.
  p.entryCount = 500000;
  // Path length 1, then zero flags, size and offset, then the path. Offset 0 is right for every
  // copy, because empty entries never move the running total.
  Bytes record = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a'};
  for (int i = 0; i < 500000; ++i) {
    p.extraIndexBytes.insert(p.extraIndexBytes.end(), record.begin(), record.end());
  }
  PackageIndex index;
  IndexProblem problem;
  ASSERT_TRUE(Parse(p.Front(), index, problem)) << testing::PrintToString(problem);
  EXPECT_EQ(index.entries.size(), 500000u);
  // Equal to the count, so the vector is reserved once from the header rather than grown by
  // doubling.
  EXPECT_EQ(index.entries.capacity(), 500000u);
}

TEST(ParsePackageIndex, SlackReservedBytesFlagsAndPackedSizeAreAccepted) {
  PackageBuilder p = ThreeEntries();
  p.reserved6 = {0xAB, 0xCD};
  p.reserved13 = {1, 2, 3};
  p.entries[0].flags = 0x8001;
  p.entries[2].flags = 0xFFFF;
  // Passed through as stored, without being checked against the bytes that follow the index.
  p.packedSize = UINT64_MAX;
  // Bytes after the last record still belong to the index, so they move the data start from 119 to
  // 126.
  p.extraIndexBytes = Bytes(7, 0xFF);
  PackageIndex index;
  IndexProblem problem;
  ASSERT_TRUE(Parse(p.Build(), index, problem)) << testing::PrintToString(problem);
  EXPECT_EQ(index.entries[0].flags, 0x8001);
  EXPECT_EQ(index.entries[1].flags, 0);
  EXPECT_EQ(index.entries[2].flags, 0xFFFF);
  EXPECT_EQ(index.packedSize, UINT64_MAX);
  EXPECT_EQ(index.dataOffset, 28u + 91 + 7);
}

// An empty entry shares its offset with the one after it: the sizes 0, 2, 0 give offsets 0, 0, 2.
// Paths need not be unique, so a caller must not treat them as keys.
TEST(ParsePackageIndex, DuplicatePathsAndZeroSizesPass) {
  PackageBuilder p;
  p.Add("same", "");
  p.Add("same", "xy");
  p.Add("same", "");
  PackageIndex index;
  IndexProblem problem;
  ASSERT_TRUE(Parse(p.Build(), index, problem)) << testing::PrintToString(problem);
  ASSERT_EQ(index.entries.size(), 3u);
  EXPECT_EQ(index.entries[1].offset, 0u);
  EXPECT_EQ(index.entries[2].offset, 2u);
}

// The sizes must add up within 64 bits: the record that would carry the total past 2^64 - 1 is refused
// as a damaged index, and the entries before it stay.
TEST(ParsePackageIndex, SizesAddingUpPast64BitsAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint64_t> sizes;
    bool ok;
    size_t entries;
    uint64_t unpackedTotal;
  };
  // A total of exactly 2^64 - 1 is allowed, and empty entries may follow it. For 2^64 - 2 then 2
  // the second record is refused, leaving one entry and a total of 2^64 - 2.
  const std::vector<Case> cases = {
      {"one entry of 2^64-1", {UINT64_MAX}, true, 1, UINT64_MAX},
      {"sum exactly 2^64-1", {UINT64_MAX - 1, 1}, true, 2, UINT64_MAX},
      {"empty entries after 2^64-1", {UINT64_MAX, 0, 0}, true, 3, UINT64_MAX},
      {"one more than 2^64-1", {UINT64_MAX - 1, 2}, false, 1, UINT64_MAX - 1},
      {"2^64-1 then 2 (the sum would wrap to 1)", {UINT64_MAX, 2}, false, 1, UINT64_MAX},
      {"2^64-1 then 2^64-1", {UINT64_MAX, UINT64_MAX}, false, 1, UINT64_MAX},
      {"wrapping at the third record", {1ull << 63, (1ull << 63) - 1, 1}, false, 2, UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageBuilder p;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      lftest::TestEntry e;
      e.path = "e" + std::to_string(i);
      e.size = c.sizes[i];
      p.entries.push_back(e);
    }
    // Offsets follow the sizes as a writer would compute them, modulo 2^64, so only the sum is at fault.
    uint64_t offset = 0;
    for (lftest::TestEntry& e : p.entries) {
      e.offset = offset;
      // Unsigned addition wraps by definition. For a refused record the offset still equals the
      // running total before it, so the result cannot be a gap fault instead.
      offset += *e.size;
    }
    PackageIndex index;
    IndexProblem problem = kMarker;
    // Front leaves out the data, which could not exist at these sizes.
    EXPECT_EQ(Parse(p.Front(), index, problem), c.ok);
    EXPECT_EQ(problem, c.ok ? kMarker : kCorrupt);
    EXPECT_EQ(index.entries.size(), c.entries);
    EXPECT_EQ(index.unpackedTotal, c.unpackedTotal);
  }
}

TEST(ParsePackageIndex, ReparseStartsFromNothing) {
  PackageIndex index;
  IndexProblem problem;
  ASSERT_TRUE(Parse(ThreeEntries().Build(), index, problem));
  PackageBuilder other;
  other.Add("x", "1");
  ASSERT_TRUE(Parse(other.Build(), index, problem));
  ASSERT_EQ(index.entries.size(), 1u);
  EXPECT_EQ(index.unpackedTotal, 1u);
  // The builder's default, replacing the 28 of the first parse. One index can be reused without
  // clearing it.
  EXPECT_EQ(index.dictProp, 16);
}

// Both lengths fit the two-byte length field, so it is the path rule that refuses 30001, not the
// record layout.
TEST(ParsePackageIndex, LongestPathPassesOneMoreIsRefused) {
  for (size_t length : {size_t{30000}, size_t{30001}}) {
    PackageBuilder p;
    p.Add(std::string(length, 'p'), "z");
    PackageIndex index;
    IndexProblem problem;
    const bool ok = Parse(p.Build(), index, problem);
    EXPECT_EQ(ok, length == 30000) << length;
    if (!ok) {
      // The refused path is reported in full, however long it is.
      EXPECT_EQ(problem, IllegalPath(std::string(length, 'p')));
    }
  }
}

// Fronts whose cuts reach every outcome the zeros can give: an empty path, a path cut short, a fixed part
// or a path that no longer fits, slack, success.
std::vector<std::pair<const char*, Bytes>> CutFixtures() {
  std::vector<std::pair<const char*, Bytes>> fixtures;
  PackageBuilder slack;
  slack.Add("first.bin", "12345");
  slack.Add("second/path.txt", "678");
  slack.entries[1].flags = 0x8001;
  slack.Add("third", "");
  slack.extraIndexBytes = Bytes(7, 0xAB);
  fixtures.emplace_back("three entries and slack", slack.Front());
  // Copies the three entries, whose records take 29 + 35 + 25 = 89 bytes, so each variant changes
  // only the end of the index or the count.
  PackageBuilder tight = slack;
  tight.extraIndexBytes.clear();
  tight.entryCount = 5;  // more records announced than the index holds
  fixtures.emplace_back("index used up before the count", tight.Front());
  PackageBuilder narrow = slack;
  narrow.extraIndexBytes.clear();
  // These 53 bytes hold the first record and the second fixed part, leaving 4 for a path of 15.
  narrow.indexSize = 20 + 9 + 20 + 4;  // the second path runs past the index
  fixtures.emplace_back("second path past the index", narrow.Front());
  PackageBuilder odd = slack;
  // Three records fit and a fourth is announced, but 19 bytes are left where a fixed part needs
  // 20.
  odd.extraIndexBytes = Bytes(19, 0);
  odd.entryCount = 4;  // the fourth fixed part lacks one byte
  fixtures.emplace_back("fourth fixed part one byte short", odd.Front());
  return fixtures;
}

// Holding only the first bytes of the index gives what the index with zeros for the rest gives.
TEST(ParsePackageIndexHeld, EveryCutMatchesTheZeroFilledIndex) {
  for (const auto& [name, front] : CutFixtures()) {
    SCOPED_TRACE(name);
    // Runs from no bytes held to all of them, both ends included, so cuts inside the header are
    // covered too.
    for (size_t held = 0; held <= front.size(); ++held) {
      SCOPED_TRACE("held " + std::to_string(held));
      Bytes zeroFilled(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(held));
      zeroFilled.resize(front.size(), 0);
      PackageIndex want;
      IndexProblem wantProblem = kMarker;
      const bool wantOk = ParsePackageIndex(zeroFilled.data(), zeroFilled.size(), want, wantProblem);
      // Only the held bytes exist: a copy of exactly that length lets the sanitizers see any read beyond.
      const Bytes heldBytes(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(held));
      // Starts filled while want starts empty, so equal results also show that the old contents
      // were dropped.
      PackageIndex got = Dirty();
      IndexProblem gotProblem = kMarker;
      // The third argument is the full length, not the held one. Truncation is judged by it, and
      // the bytes between the two count as zeros.
      EXPECT_EQ(ParsePackageIndexHeld(heldBytes.data(), heldBytes.size(), front.size(), got, gotProblem), wantOk);
      EXPECT_EQ(gotProblem, wantProblem);
      lftest::ExpectSameIndex(got, want);
      // The space reserved must not depend on how many bytes are held either.
      EXPECT_EQ(got.entries.capacity(), want.entries.capacity());
    }
  }
}

TEST(ParsePackageIndexHeld, BytesHeldBeyondTheLengthAreNotJudged) {
  const Bytes front = ThreeEntries().Front();
  PackageIndex index;
  IndexProblem problem;
  // All bytes are present, but the stated length is one short of the index, and the length
  // decides.
  EXPECT_FALSE(ParsePackageIndexHeld(front.data(), front.size(), front.size() - 1, index, problem));
  EXPECT_EQ(problem, kTruncated);
  // 27 is below the header size, so this is too short, although a whole header is held.
  EXPECT_FALSE(ParsePackageIndexHeld(front.data(), front.size(), 27, index, problem));
  EXPECT_EQ(problem, kTooShort);
}

TEST(EntryPathRules, Table) {
  struct Case {
    std::string path;
    bool valid;
  };
  // Either slash separates parts, and an empty, "." or ".." part is refused. Device names match in
  // any case and with anything after a dot, so "docs/nul.tar.gz" fails, while COM and LPT need one
  // digit from 1 to 9, so COM0 and COM10 pass. A colon is refused as the second character of the
  // path but passes in "a/b:c".
  const std::vector<Case> cases = {
      {"a", true},
      {"a/b.c/d", true},
      {"a\\b", true},
      {"a/b:c", true},
      {"..a", true},
      {"...", true},
      {".config", true},
      {"CON ", true},
      {"CONIN$", true},
      {"COM0", true},
      {"COM10", true},
      {"AUX1", true},
      {"LPT0.txt", true},
      {"conx", true},
      {"dir/con x.txt", true},
      {"\xE4\xB8\xAD\xE6\x96\x87/\xFF\xFE", true},  // bytes are not checked for valid UTF-8
      {"", false},
      {"a/", false},
      {"a//b", false},
      {"a\\\\b", false},
      {"/a", false},
      {"\\a", false},
      {"./a", false},
      {"a/./b", false},
      {"a/../b", false},
      {"..", false},
      {"a/..", false},
      {"C:x", false},
      {"x:", false},
      {std::string("a\0b", 3), false},
      {std::string("ab\0", 3), false},
      {"con.txt", false},
      {"Aux", false},
      {"docs/nul.tar.gz", false},
      {"LPT9.log", false},
      {"com1", false},
      {"cOm9", false},
      {"prn", false},
      {"a/PRN.", false},
      {"lpt1/x", false},
  };
  for (const Case& c : cases) {
    // The length is passed along, so the rows with a zero byte are judged to their end.
    EXPECT_EQ(IsValidEntryPath(c.path.data(), c.path.size()), c.valid) << "path: " << c.path;
    // The parser applies the same rules, with the path beside its refusal.
    PackageBuilder p;
    // Built as a whole package with one entry, so a difference between the direct check and the
    // parser's would show up in the same row.
    p.Add(c.path, "x");
    PackageIndex index;
    IndexProblem problem;
    EXPECT_EQ(Parse(p.Build(), index, problem), c.valid) << "path: " << c.path;
    if (!c.valid) {
      EXPECT_EQ(problem, IllegalPath(c.path));
    }
  }
}

}  // namespace
