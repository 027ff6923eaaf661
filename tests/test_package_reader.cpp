#include "package/reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using lftest::Bytes;
using lftest::PackageBuilder;
using lftest::TempDir;

const std::string kTruncated = "索引被截断";
const std::string kIllegalPath = "安装包里有非法路径：";

class ReadPackageIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.Path().empty()); }

  std::wstring Write(const Bytes& bytes) {
    const std::wstring path = dir.File(L"package.lfpk");
    EXPECT_TRUE(lftest::WriteFileBytes(path, bytes));
    return path;
  }

  // The reader closed its handle: on Windows an exclusive open for writing fails while any handle is open.
  void ExpectClosed(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
    }
  }

  TempDir dir;
};

// Records of `count` entries whose paths are `pathLength` bytes long, each entry 3 bytes.
PackageBuilder LongPaths(int count, size_t pathLength) {
  PackageBuilder b;
  for (int i = 0; i < count; ++i) {
    std::string path = "d";  // appended, not "d" + ...: GCC 12 -O3 reports a false -Wrestrict there
    path += std::to_string(i);
    path += '/';
    path += std::string(pathLength - path.size(), static_cast<char>('a' + i % 26));
    b.Add(path, "abc");
  }
  return b;
}

TEST_F(ReadPackageIndexTest, WorkedExampleShapeInOnePass) {
  PackageBuilder b;
  b.dictProp = 28;
  for (const auto& [path, size] : std::vector<std::pair<std::string, uint64_t>>{
           {"setupui.exe", 302080}, {"Qt5Core.dll", 6023664}, {"Qt5Gui.dll", 7008240},
           {"platforms/qwindows.dll", 1477104}}) {
    lftest::TestEntry e;
    e.path = path;
    e.size = size;
    b.entries.push_back(e);
  }
  b.data = lftest::PatternBytes(5000, 1);
  const std::wstring path = Write(b.Build());
  PackageIndex index;
  std::string error = "untouched";
  ASSERT_TRUE(ReadPackageIndex(path, index, error));
  EXPECT_EQ(error, "untouched");  // one parse only, and nothing written on success
  EXPECT_EQ(index.entries.size(), 4u);
  EXPECT_EQ(index.unpackedTotal, 14811088u);
  EXPECT_EQ(index.dictProp, 28);
  EXPECT_EQ(index.dataOffset, 162u);
  EXPECT_EQ(index.packedSize, 5000u);
  ExpectClosed(path);
}

TEST_F(ReadPackageIndexTest, TwoMiBIndexTakesASecondPassAndKeepsTheTruncationText) {
  PackageBuilder b = LongPaths(70, 30000);
  const Bytes bytes = b.Build();
  ASSERT_GT(bytes.size(), 2u * 1048576u);
  const std::wstring path = Write(bytes);
  PackageIndex index;
  std::string error;
  ASSERT_TRUE(ReadPackageIndex(path, index, error));
  EXPECT_EQ(error, kTruncated);
  ASSERT_EQ(index.entries.size(), 70u);
  EXPECT_EQ(index.entries[69].path, b.entries[69].path);
  EXPECT_EQ(index.unpackedTotal, 210u);
  ExpectClosed(path);
}

TEST_F(ReadPackageIndexTest, FirstReadCoversAnIndexEndingAtOneMiB) {
  // Header plus index exactly 1048576 bytes: one pass. One byte more: two passes.
  for (size_t extra : {size_t{0}, size_t{1}}) {
    PackageBuilder b;
    b.Add("a", "x");
    b.extraIndexBytes = Bytes(1048576 - 28 - 21 + extra, 0xCC);
    const std::wstring path = Write(b.Build());
    PackageIndex index;
    std::string error;
    ASSERT_TRUE(ReadPackageIndex(path, index, error)) << extra;
    EXPECT_EQ(index.dataOffset, 1048576u + extra);
    EXPECT_EQ(error, extra == 0 ? std::string() : kTruncated);
  }
}

TEST_F(ReadPackageIndexTest, FileOfExactlyHeaderAndIndexIsAccepted) {
  PackageBuilder b;
  b.Add("setupui.exe", "MZ");
  b.Add("lib/x.dll", "");
  const std::wstring path = Write(b.Front());
  PackageIndex index;
  std::string error;
  ASSERT_TRUE(ReadPackageIndex(path, index, error)) << error;
  EXPECT_EQ(index.entries.size(), 2u);
  EXPECT_TRUE(error.empty());
}

TEST_F(ReadPackageIndexTest, EmptyFileIsTooShortAndResetsOut) {
  const std::wstring path = Write(Bytes{});
  PackageIndex index;
  index.entries.push_back(PackageEntry{"old", 1, 0, 0});
  index.dictProp = 5;
  std::string error;
  EXPECT_FALSE(ReadPackageIndex(path, index, error));
  EXPECT_EQ(error, "文件太短，不是安装包");
  EXPECT_TRUE(index.entries.empty());
  EXPECT_EQ(index.dictProp, 0);
  ExpectClosed(path);
}

TEST_F(ReadPackageIndexTest, UnopenablePathsLeaveOutUntouched) {
  for (const std::wstring& path : {dir.Path(), dir.File(L"missing.lfpk"), dir.File(L"no\\such\\dir.lfpk")}) {
    PackageIndex index;
    index.entries.push_back(PackageEntry{"old", 1, 0, 0});
    index.dictProp = 5;
    std::string error;
    EXPECT_FALSE(ReadPackageIndex(path, index, error));
    EXPECT_EQ(error, "打不开安装包文件");
    EXPECT_EQ(index.entries.size(), 1u);
    EXPECT_EQ(index.dictProp, 5);
  }
}

TEST_F(ReadPackageIndexTest, FileCutInsideItsIndexIsJudgedWithZerosForTheMissingBytes) {
  PackageBuilder b;
  b.Add("first.bin", "12345");
  b.Add("second/path.txt", "678");
  b.extraIndexBytes = Bytes(10, 0xAB);
  const Bytes front = b.Front();
  const size_t secondPath = 28 + 20 + 9 + 20;

  struct Case {
    const char* name;
    size_t keep;
    bool ok;
    std::string error;
    size_t entries;
  };
  const std::string cutPath = std::string("second/p") + std::string(7, '\0');
  const std::vector<Case> cases = {
      {"inside the second path", secondPath + 8, false, kIllegalPath + cutPath, 1},
      {"inside the second fixed part", secondPath - 12, false, kIllegalPath + std::string(15, '\0'), 1},
      {"at the second record", 28 + 29, false, kIllegalPath, 1},
      {"only slack missing", front.size() - 10, true, kTruncated, 2},
      {"header only", 28, false, kIllegalPath, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = Write(Bytes(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(c.keep)));
    PackageIndex index;
    std::string error;
    EXPECT_EQ(ReadPackageIndex(path, index, error), c.ok);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(index.entries.size(), c.entries);
    EXPECT_EQ(index.dataOffset, front.size());
    if (c.entries > 0) {
      EXPECT_EQ(index.entries[0].path, "first.bin");
    }
    ExpectClosed(path);
  }
}

TEST_F(ReadPackageIndexTest, CutTooShortForTheNextFixedPartIsCorrupt) {
  // The index announces room for a path of 3 bytes after the first record and no more: with the file cut
  // after the first record, the zeros make a second record whose fixed part does not fit.
  PackageBuilder b;
  b.Add("a", "1");
  b.Add("b", "2");
  b.indexSize = 21 + 10;
  const Bytes bytes = b.Build();
  const std::wstring path = Write(Bytes(bytes.begin(), bytes.begin() + 28 + 21));
  PackageIndex index;
  std::string error;
  EXPECT_FALSE(ReadPackageIndex(path, index, error));
  EXPECT_EQ(error, "索引损坏");
  EXPECT_EQ(index.entries.size(), 1u);
}

TEST_F(ReadPackageIndexTest, HeaderDefectsComeFromTheParser) {
  PackageBuilder b;
  b.Add("a", "1");
  b.magic = {'L', 'F', 'P', 'X'};
  const std::wstring path = Write(b.Build());
  PackageIndex index;
  std::string error;
  EXPECT_FALSE(ReadPackageIndex(path, index, error));
  EXPECT_EQ(error, "文件头不是 LFPK");
  ExpectClosed(path);
}

}  // namespace
