/*
 * Runs ExtractPackage on packages built in memory and stored in a temporary directory, then checks
 * the returned flag, the error text, the progress and cancel calls and the files left on disk. A
 * test shapes a PackageBuilder, stores it with Write and calls Extract, which gathers the outcome
 * in a Result; Write has to come first because Extract reads the package from disk. Several
 * failure tests also pin what remains: entries before the failing point keep their bytes, later
 * entries do not exist, and the files can be opened exclusively again.
 */
#include "extract/extractor.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fsutil/path.h"
#include "platform/win32.h"
#include "tests/support/file_checks.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using lftest::Bytes;
using lftest::Exists;
using lftest::IsDirectory;
using lftest::PackageBuilder;

constexpr size_t kMiB = 1048576;

// An unreadable file fails the test here, so a check such as ReadAll(path).empty() also proves
// that the file exists.
Bytes ReadAll(const std::wstring& path) {
  Bytes bytes;
  EXPECT_TRUE(lftest::ReadFileBytes(path, bytes)) << testing::PrintToString(path);
  return bytes;
}

// True when nobody holds the file open any more: an exclusive opening succeeds (on Windows any handle
// left open would refuse it).
bool Released(const std::wstring& path) {
  // Share mode 0 is what makes the opening exclusive. OPEN_EXISTING makes a missing file count as
  // not released, so a true result also proves that the file is there.
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// What one extraction showed to its caller. The callbacks fill reports and cancelAsked while
// ExtractPackage runs; ok and error hold its final answer.
struct Result {
  bool ok = false;
  std::wstring error;
  // Pairs of (done, total) in the order of the progress calls.
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  int cancelAsked = 0;
};

class ExtractorTest : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works with paths built
  // on an empty directory name.
  void SetUp() override { ASSERT_FALSE(temp.Path().empty()); }

  std::wstring Package() const { return temp.File(L"pkg.lfpk"); }
  // Two levels deep, and Extract creates neither beforehand: a successful run has to make both,
  // and a check that "out" is absent shows that not even the parent was made.
  std::wstring Dest() const { return temp.File(L"out\\dest"); }
  std::wstring Out(const wchar_t* relative) const { return JoinPath(Dest(), relative); }

  void Write(const PackageBuilder& builder) { ASSERT_TRUE(lftest::WriteFileBytes(Package(), builder.Build())); }

  // Extracts Package() into `dest`; cancel returns true at call number `cancelAt` (0: never).
  Result Extract(const std::wstring& dest, int cancelAt = 0) {
    Result result;
    // A marker text: tests of successful runs expect it back, which shows that success leaves the
    // caller's error string alone.
    result.error = L"untouched";
    // Both callbacks refer to the local result, so they are valid only during this call.
    const ProgressCallback progress = [&](uint64_t done, uint64_t total) { result.reports.emplace_back(done, total); };
    // The count goes up before the comparison, so the first call is number 1 and a cancelAt of 0
    // never matches.
    const CancelCallback cancel = [&] { return ++result.cancelAsked == cancelAt; };
    result.ok = ExtractPackage(Package(), dest, progress, cancel, result.error);
    return result;
  }
  Result Extract() { return Extract(Dest()); }

  lftest::TempDir temp;
};

// The four entries of the setup package: real sizes, patterned contents.
PackageBuilder WorkedExample(std::vector<Bytes>* contents = nullptr) {
  PackageBuilder builder;
  // By the LZMA2 formula an even property p gives 2 << (p / 2 + 11) bytes, so 28 announces a
  // dictionary of 64 MiB.
  builder.dictProp = 28;
  const std::pair<const char*, size_t> entries[] = {
      {"setupui.exe", 302080}, {"Qt5Core.dll", 6023664}, {"Qt5Gui.dll", 7008240}, {"platforms/qwindows.dll", 1477104}};
  uint32_t seed = 1;
  for (const auto& [path, size] : entries) {
    // Each entry gets its own seed, 1 to 4, so bytes written to the wrong file would not match.
    Bytes content = lftest::PatternBytes(size, seed++);
    builder.Add(path, content);
    // The move has to follow Add, because it leaves content without a usable value.
    if (contents != nullptr) contents->push_back(std::move(content));
  }
  return builder;
}

TEST_F(ExtractorTest, WorkedExampleShape) {
  std::vector<Bytes> contents;
  Write(WorkedExample(&contents));
  const Result r = Extract();
  ASSERT_TRUE(r.ok) << testing::PrintToString(r.error);
  EXPECT_EQ(r.error, L"untouched");
  const wchar_t* names[] = {L"setupui.exe", L"Qt5Core.dll", L"Qt5Gui.dll", L"platforms\\qwindows.dll"};
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of bytes; the index
  // names the entry instead.
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(ReadAll(Out(names[i])) == contents[i]) << i;
  EXPECT_TRUE(IsDirectory(Out(L"platforms")));

  // Progress rises with every call and ends at (total, total).
  ASSERT_FALSE(r.reports.empty());
  for (size_t i = 0; i < r.reports.size(); ++i) {
    // The sum of the four sizes: 302080 + 6023664 + 7008240 + 1477104.
    EXPECT_EQ(r.reports[i].second, 14811088u);
    if (i > 0) {
      // Strictly greater: a repeated report of the same amount fails too.
      EXPECT_GT(r.reports[i].first, r.reports[i - 1].first);
    }
  }
  EXPECT_EQ(r.reports.back(), std::make_pair(uint64_t{14811088}, uint64_t{14811088}));
  // Cancel is asked once for every piece of 1 MiB the reads returned.
  const uint64_t dataLength = ReadAll(Package()).size() - (28 + 4 * 20 + 54);
  // The subtraction above leaves out the 28-byte header, 20 fixed bytes for each of the 4 entries
  // and their 54 path bytes (11 + 11 + 10 + 22). The division rounds up, so the partly filled last
  // piece counts: a little over 14 MiB of data gives 15 calls.
  EXPECT_EQ(static_cast<uint64_t>(r.cancelAsked), (dataLength + kMiB - 1) / kMiB);
  EXPECT_TRUE(Released(Package()));
  EXPECT_TRUE(Released(Out(L"platforms\\qwindows.dll")));
}

TEST_F(ExtractorTest, CutStreamReportsWrittenAndTotalSizes) {
  PackageBuilder builder = WorkedExample();
  // Without the end marker the stream simply stops, so the run fails on the missing bytes and not
  // on damaged data.
  builder.stored.endMarker = false;
  // A stored chunk is a 3-byte header and 65536 data bytes; cutting after 16 whole chunks leaves
  // no partial chunk to account for.
  builder.stored.cutAt = 16 * (3 + 65536);  // exactly 1,048,576 decoded bytes
  Write(builder);
  const Result r = Extract();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, L"安装包不完整（1.0 MB / 14.1 MB）");
  EXPECT_EQ(r.reports.back(), std::make_pair(uint64_t{1048576}, uint64_t{14811088}));
  EXPECT_EQ(ReadAll(Out(L"setupui.exe")).size(), 302080u);
  // The first entry takes 302080 of the decoded bytes, and the remaining 746496 go to the second,
  // which stays on disk incomplete.
  EXPECT_EQ(ReadAll(Out(L"Qt5Core.dll")).size(), 1048576u - 302080u);
  EXPECT_FALSE(Exists(Out(L"Qt5Gui.dll")));
  EXPECT_TRUE(Released(Out(L"Qt5Core.dll")));
}

TEST_F(ExtractorTest, ProgressIsNeverCalledWhenTheTotalIsZero) {
  PackageBuilder builder;
  builder.Add("a", "");
  builder.Add("b/c", "");
  // The stream does hold bytes, so it is the total of zero, and not an empty stream, that keeps
  // progress silent.
  builder.data = lftest::StoredLzma2(lftest::ToBytes("bytes that belong to no entry"));
  Write(builder);
  const Result r = Extract();
  ASSERT_TRUE(r.ok) << testing::PrintToString(r.error);
  EXPECT_TRUE(r.reports.empty());
  EXPECT_TRUE(ReadAll(Out(L"a")).empty());
  EXPECT_TRUE(ReadAll(Out(L"b\\c")).empty());
}

TEST_F(ExtractorTest, CancelAtTheFirstCall) {
  PackageBuilder builder;
  builder.Add("empty1", "");
  builder.Add("dir/empty2", "");
  builder.Add("first.bin", lftest::PatternBytes(100, 1));
  builder.Add("second.bin", lftest::PatternBytes(50, 2));
  Write(builder);
  // By the first cancel call the empty entries and the first entry with data already exist, but no
  // data has been written. The checks below rely on that order.
  const Result r = Extract(Dest(), 1);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, L"用户取消");
  EXPECT_EQ(r.cancelAsked, 1);
  EXPECT_TRUE(r.reports.empty());
  EXPECT_TRUE(ReadAll(Out(L"empty1")).empty());
  EXPECT_TRUE(ReadAll(Out(L"dir\\empty2")).empty());
  EXPECT_TRUE(ReadAll(Out(L"first.bin")).empty());
  EXPECT_FALSE(Exists(Out(L"second.bin")));
  EXPECT_TRUE(Released(Out(L"first.bin")));
  EXPECT_TRUE(Released(Package()));
}

TEST_F(ExtractorTest, CancelAtTheSecondPieceKeepsWhatTheFirstWrote) {
  PackageBuilder builder;
  const Bytes content = lftest::PatternBytes(3 * kMiB, 5);
  builder.Add("big.bin", content);
  Write(builder);
  // Cancelling at call 2 lets exactly one piece of encoded data through.
  const Result r = Extract(Dest(), 2);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, L"用户取消");
  EXPECT_EQ(r.cancelAsked, 2);
  const Bytes written = ReadAll(Out(L"big.bin"));
  ASSERT_FALSE(r.reports.empty());
  // The last report matches the file size, so progress counts written bytes and not the encoded
  // bytes read.
  EXPECT_EQ(written.size(), r.reports.back().first);
  // The first piece is 1 MiB of encoded data. Its 16 chunk headers take 48 bytes, which leaves at
  // most 1,048,528 decoded bytes. Fifteen whole chunks would give only 983,040, so the lower bound
  // also requires the cut sixteenth chunk to be written as far as it goes.
  EXPECT_GT(written.size(), 1000000u);
  EXPECT_LT(written.size(), kMiB);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), content.begin()));
}

TEST_F(ExtractorTest, StreamVariantsThatStillSucceed) {
  struct Case {
    const char* name;
    void (*shape)(PackageBuilder&);
  };
  const Case cases[] = {
      {"trailing bytes after the end marker",
       [](PackageBuilder& b) { b.stored.trailing = lftest::PatternBytes(2 * kMiB + 7, 9); }},
      {"no end marker", [](PackageBuilder& b) { b.stored.endMarker = false; }},
      {"decoded bytes past the total",
       [](PackageBuilder& b) {
         // Decoded() has to see the entries, which is why the loop below adds them before it calls
         // shape.
         Bytes decoded = b.Decoded();
         const Bytes extra = lftest::PatternBytes(300000, 4);
         decoded.insert(decoded.end(), extra.begin(), extra.end());
         b.data = lftest::StoredLzma2(decoded);
       }},
      {"packedSize too small", [](PackageBuilder& b) { b.packedSize = 1; }},
      {"packedSize too large", [](PackageBuilder& b) { b.packedSize = uint64_t{1} << 40; }},
      {"small chunks", [](PackageBuilder& b) { b.stored.chunkSize = 1000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageBuilder builder;
    const Bytes a = lftest::PatternBytes(400000, 1), b = lftest::PatternBytes(5, 2);
    builder.Add("a.bin", a).Add("z", "").Add("sub/b.bin", b);
    c.shape(builder);
    Write(builder);
    const std::wstring dest = temp.File(L"variant");
    const Result r = Extract(dest);
    EXPECT_TRUE(r.ok) << testing::PrintToString(r.error);
    EXPECT_EQ(r.error, L"untouched");
    // The total is 400000 + 0 + 5 bytes in each variant; surplus decoded bytes and a wrong
    // packedSize change neither number.
    EXPECT_EQ(r.reports.back(), std::make_pair(uint64_t{400005}, uint64_t{400005}));
    EXPECT_TRUE(ReadAll(JoinPath(dest, L"a.bin")) == a);
    EXPECT_TRUE(ReadAll(JoinPath(dest, L"z")).empty());
    EXPECT_TRUE(ReadAll(JoinPath(dest, L"sub\\b.bin")) == b);
    // The variants share one destination, so without this removal files from an earlier case could
    // satisfy the checks of the next.
    lftest::RemoveTreeForTests(dest);
  }
}

TEST_F(ExtractorTest, NoEntriesAndNoDataSucceeds) {
  PackageBuilder builder;
  builder.data = Bytes();
  Write(builder);
  // With no entries and no data the package is its 28-byte header alone.
  EXPECT_EQ(ReadAll(Package()).size(), 28u);
  const Result r = Extract();
  EXPECT_TRUE(r.ok) << testing::PrintToString(r.error);
  EXPECT_EQ(r.error, L"untouched");
  EXPECT_EQ(r.cancelAsked, 0);
  EXPECT_TRUE(IsDirectory(Dest()));
}

TEST_F(ExtractorTest, ExistingFilesAreReplacedOthersLeftAlone) {
  ASSERT_TRUE(EnsureDirectory(Out(L"sub")));
  // The old content is longer than the new, so a file overwritten without being truncated would
  // keep a tail and fail the comparison.
  ASSERT_TRUE(lftest::WriteFileBytes(Out(L"sub\\f.txt"), lftest::ToBytes("an older and longer content")));
  ASSERT_TRUE(lftest::WriteFileBytes(Out(L"other.txt"), lftest::ToBytes("other")));
  PackageBuilder builder;
  builder.Add("sub/f.txt", "new");
  Write(builder);
  const Result r = Extract();
  ASSERT_TRUE(r.ok) << testing::PrintToString(r.error);
  EXPECT_EQ(lftest::ToString(ReadAll(Out(L"sub\\f.txt"))), "new");
  EXPECT_EQ(lftest::ToString(ReadAll(Out(L"other.txt"))), "other");
}

TEST_F(ExtractorTest, CorruptedDataKeepsOnlyWhatEarlierPassesWrote) {
  const Bytes content = lftest::PatternBytes(400000, 3);
  PackageBuilder builder;
  builder.Add("f.bin", content);
  lftest::StoredStreamOptions unended;
  // With an end marker the decoder would stop before it reached the bad byte.
  unended.endMarker = false;
  // Only 300000 of the 400000 bytes are stored. The first pass delivers 262144 of them; the other
  // 37856 fall into the pass that meets the bad byte and are dropped with it.
  Bytes data = lftest::StoredLzma2(Bytes(content.begin(), content.begin() + 300000), unended);
  data.push_back(0x03);  // no such control byte
  // Filler after the bad byte, so the input does not end right at the damage.
  data.resize(data.size() + 200, 0x55);
  builder.data = data;
  Write(builder);
  const Result r = Extract();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, L"LZMA2 数据损坏");
  const Bytes written = ReadAll(Out(L"f.bin"));
  EXPECT_EQ(written.size(), 262144u);  // the first pass; the failing pass reached no file
  EXPECT_TRUE(std::equal(written.begin(), written.end(), content.begin()));
  EXPECT_TRUE(Released(Out(L"f.bin")));
  EXPECT_TRUE(Released(Package()));
}

// Failures before anything is written: the table's text, and the destination not created.
TEST_F(ExtractorTest, FailuresBeforeTheDestinationIsCreated) {
  struct Case {
    const char* name;
    void (*shape)(PackageBuilder&);
    std::wstring text;
  };
  // Each case breaks one thing in an otherwise good package. The first entry has to start at
  // offset 0, so 5 leaves a gap, and 40 is the highest dictionary property LZMA2 defines.
  const Case cases[] = {
      {"bad magic",
       [](PackageBuilder& b) {
         b.magic = {'L', 'F', 'P', 'X'};
       },
       L"文件头不是 LFPK"},
      {"illegal path", [](PackageBuilder& b) { b.entries[0].path = "a/../b"; }, L"安装包里有非法路径：a/../b"},
      {"offsets", [](PackageBuilder& b) { b.entries[0].offset = 5; }, L"索引偏移不连续"},
      {"dictionary property 41", [](PackageBuilder& b) { b.dictProp = 41; }, L"LZMA2 字典参数非法（包头损坏？）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageBuilder builder;
    builder.Add("f.txt", "content");
    // The cases change entries[0], so shape may run only after Add.
    c.shape(builder);
    Write(builder);
    const Result r = Extract();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.text);
    // The cases share one temporary directory, so this also fails if an earlier case left the
    // destination behind.
    EXPECT_FALSE(Exists(temp.File(L"out")));
    EXPECT_TRUE(Released(Package()));
  }
}

TEST_F(ExtractorTest, MissingPackage) {
  // Nothing was written before this call, so the package path names no file.
  Result r = Extract();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, L"打不开安装包文件");
  EXPECT_FALSE(Exists(temp.File(L"out")));
}

TEST_F(ExtractorTest, DestinationNotCreatable) {
  PackageBuilder builder;
  builder.Add("f.txt", "content");
  Write(builder);
  // A parent that is a file: the levels before it are made, the destination is not.
  const std::wstring blocked = temp.File(L"made\\file\\dest");
  ASSERT_TRUE(EnsureDirectory(temp.File(L"made")));
  ASSERT_TRUE(lftest::WriteFileBytes(temp.File(L"made\\file"), lftest::ToBytes("f")));
  const Result r = Extract(blocked);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, L"无法创建安装目录：" + blocked);
  EXPECT_FALSE(Exists(blocked));
  EXPECT_TRUE(Released(Package()));
}

TEST_F(ExtractorTest, FirstEntryNotCreatable) {
  ASSERT_TRUE(EnsureDirectory(Dest()));
  // "a" is a file here, so the directory that "a/b" needs cannot be made.
  ASSERT_TRUE(lftest::WriteFileBytes(Out(L"a"), lftest::ToBytes("file, not a directory")));
  PackageBuilder builder;
  builder.Add("lead", "").Add("a/b", "data").Add("c", "more");
  Write(builder);
  const Result r = Extract();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, L"无法创建文件（错误码 3）");
  // The failure comes before the first cancel call, although the empty entry "lead" has already
  // been created by then.
  EXPECT_EQ(r.cancelAsked, 0);
  EXPECT_TRUE(ReadAll(Out(L"lead")).empty());
  EXPECT_FALSE(Exists(Out(L"c")));
  EXPECT_TRUE(Released(Package()));
}

TEST_F(ExtractorTest, LaterEntryNotCreatable) {
  PackageBuilder builder;
  // The package blocks itself: "one" is extracted as a file, and "one/two" then needs a directory
  // of that name.
  builder.Add("one", "11111").Add("z", "").Add("one/two", "22").Add("three", "3");
  Write(builder);
  const Result r = Extract();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, L"无法创建文件（错误码 3）");
  EXPECT_EQ(lftest::ToString(ReadAll(Out(L"one"))), "11111");
  EXPECT_TRUE(ReadAll(Out(L"z")).empty());
  EXPECT_FALSE(Exists(Out(L"three")));
  EXPECT_TRUE(Released(Out(L"one")));
  EXPECT_TRUE(Released(Package()));
}

// The destination lies on a small file system that fills up (prepared by the test registration, which
// leaves no directory where it cannot mount one).
TEST_F(ExtractorTest, WriteFailureOnAFullFileSystem) {
  const char* full = std::getenv("LF_FULL_FS");
  // An unset variable is a failure, while a named but absent directory only skips, so a wrong
  // registration cannot pass for a missing mount.
  ASSERT_NE(full, nullptr) << "LF_FULL_FS is set by the test registration";
  if (GetFileAttributesW(lftest::Wide(full).c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no small file system at " << full << " (tmpfs could not be mounted)";
  }
  const std::wstring dest = JoinPath(lftest::Wide(full), L"dest");
  const Bytes content = lftest::PatternBytes(3 * kMiB, 8);
  PackageBuilder builder;
  // The small entry comes first to show that a completed file survives, and the last one to show
  // that nothing is created after the failed write.
  builder.Add("small.txt", "fits").Add("big.bin", content).Add("never.txt", "x");
  Write(builder);
  const Result r = Extract(dest);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, L"写入失败（错误码 112，磁盘满了？）");
  EXPECT_EQ(lftest::ToString(ReadAll(JoinPath(dest, L"small.txt"))), "fits");
  const Bytes written = ReadAll(JoinPath(dest, L"big.bin"));
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), content.size());
  EXPECT_TRUE(std::equal(written.begin(), written.end(), content.begin()));
  ASSERT_FALSE(r.reports.empty());
  // The 4 is the length of "fits". The bound is not an equality: bytes of the failing write may
  // reach the disk without being reported.
  EXPECT_LE(r.reports.back().first, 4u + written.size());
  EXPECT_FALSE(Exists(JoinPath(dest, L"never.txt")));
  EXPECT_TRUE(Released(JoinPath(dest, L"big.bin")));
  // This destination lies outside the fixture's temporary directory, and its files would keep the
  // small file system full for a later run.
  lftest::RemoveTreeForTests(dest);
}

}  // namespace
