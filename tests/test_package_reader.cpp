#include "package/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "package/format.h"
#include "platform/win32.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

// Every allocation of this program goes through these two functions, which count the bytes live and the
// largest count seen, and refuse (as an exhausted machine would) any allocation that would pass a limit.
// They measure what the code asks for, not what the process maps, so they work the same under the
// sanitizers and on both builds.
namespace allocations {

constexpr size_t kHeader = 16;  // keeps the malloc alignment for the caller's bytes
std::atomic<size_t> live{0};
std::atomic<size_t> peak{0};
std::atomic<size_t> limit{SIZE_MAX};

}  // namespace allocations

void* operator new(size_t size) {
  const size_t now = allocations::live.load() + size;
  if (size > SIZE_MAX - allocations::kHeader || now > allocations::limit.load()) {
    throw std::bad_alloc();
  }
  void* block = std::malloc(size + allocations::kHeader);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  *static_cast<size_t*>(block) = size;
  allocations::live += size;
  size_t seen = allocations::peak.load();
  while (now > seen && !allocations::peak.compare_exchange_weak(seen, now)) {
  }
  return static_cast<unsigned char*>(block) + allocations::kHeader;
}

void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) {
    return;
  }
  // The block malloc gave starts kHeader bytes before the caller's pointer (computed as a number, so the
  // compiler does not take this free for one of the caller's new).
  void* block = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(pointer) - allocations::kHeader);
  allocations::live -= *static_cast<size_t*>(block);
  std::free(block);
}

void operator delete(void* pointer, size_t) noexcept { operator delete(pointer); }

namespace {

using lftest::Bytes;
using lftest::PackageBuilder;
using lftest::TempDir;

const IndexProblem kTruncated{IndexFault::kTruncated, ""};
// A problem that no read gives, to see what the reader leaves alone.
const IndexProblem kMarker{IndexFault::kOffsetGap, "marker"};

IndexProblem IllegalPath(const std::string& path) { return IndexProblem{IndexFault::kBadPath, path}; }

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
  for (const auto& [path, size] : std::vector<std::pair<std::string, uint64_t>>{{"setupui.exe", 302080},
                                                                                {"Qt5Core.dll", 6023664},
                                                                                {"Qt5Gui.dll", 7008240},
                                                                                {"platforms/qwindows.dll", 1477104}}) {
    lftest::TestEntry e;
    e.path = path;
    e.size = size;
    b.entries.push_back(e);
  }
  b.data = lftest::PatternBytes(5000, 1);
  const std::wstring path = Write(b.Build());
  PackageIndex index;
  IndexProblem problem = kMarker;
  ASSERT_TRUE(ReadPackageIndex(path, index, problem));
  EXPECT_EQ(problem, kMarker);  // one parse only, and nothing written on success
  EXPECT_EQ(index.entries.size(), 4u);
  EXPECT_EQ(index.unpackedTotal, 14811088u);
  EXPECT_EQ(index.dictProp, 28);
  EXPECT_EQ(index.dataOffset, 162u);
  EXPECT_EQ(index.packedSize, 5000u);
  ExpectClosed(path);
}

TEST_F(ReadPackageIndexTest, TwoMiBIndexTakesASecondPassAndKeepsTheTruncation) {
  PackageBuilder b = LongPaths(70, 30000);
  const Bytes bytes = b.Build();
  ASSERT_GT(bytes.size(), 2u * 1048576u);
  const std::wstring path = Write(bytes);
  PackageIndex index;
  IndexProblem problem;
  ASSERT_TRUE(ReadPackageIndex(path, index, problem));
  EXPECT_EQ(problem, kTruncated);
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
    IndexProblem problem;
    ASSERT_TRUE(ReadPackageIndex(path, index, problem)) << extra;
    EXPECT_EQ(index.dataOffset, 1048576u + extra);
    EXPECT_EQ(problem, extra == 0 ? IndexProblem{} : kTruncated);
  }
}

TEST_F(ReadPackageIndexTest, FileOfExactlyHeaderAndIndexIsAccepted) {
  PackageBuilder b;
  b.Add("setupui.exe", "MZ");
  b.Add("lib/x.dll", "");
  const std::wstring path = Write(b.Front());
  PackageIndex index;
  IndexProblem problem;
  ASSERT_TRUE(ReadPackageIndex(path, index, problem)) << testing::PrintToString(problem);
  EXPECT_EQ(index.entries.size(), 2u);
  EXPECT_EQ(problem, IndexProblem{});
}

TEST_F(ReadPackageIndexTest, EmptyFileIsTooShortAndResetsOut) {
  const std::wstring path = Write(Bytes{});
  PackageIndex index;
  index.entries.push_back(PackageEntry{"old", 1, 0, 0});
  index.dictProp = 5;
  IndexProblem problem;
  EXPECT_FALSE(ReadPackageIndex(path, index, problem));
  EXPECT_EQ(problem, (IndexProblem{IndexFault::kTooShort, ""}));
  EXPECT_TRUE(index.entries.empty());
  EXPECT_EQ(index.dictProp, 0);
  ExpectClosed(path);
}

TEST_F(ReadPackageIndexTest, UnopenablePathsLeaveOutUntouched) {
  for (const std::wstring& path : {dir.Path(), dir.File(L"missing.lfpk"), dir.File(L"no\\such\\dir.lfpk")}) {
    PackageIndex index;
    index.entries.push_back(PackageEntry{"old", 1, 0, 0});
    index.dictProp = 5;
    IndexProblem problem = IllegalPath("stale");
    EXPECT_FALSE(ReadPackageIndex(path, index, problem));
    EXPECT_EQ(problem, (IndexProblem{IndexFault::kCannotOpen, ""}));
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
    IndexProblem problem;
    size_t entries;
  };
  const std::string cutPath = std::string("second/p") + std::string(7, '\0');
  const std::vector<Case> cases = {
      {"inside the second path", secondPath + 8, false, IllegalPath(cutPath), 1},
      {"inside the second fixed part", secondPath - 12, false, IllegalPath(std::string(15, '\0')), 1},
      {"at the second record", 28 + 29, false, IllegalPath(""), 1},
      {"only slack missing", front.size() - 10, true, kTruncated, 2},
      {"header only", 28, false, IllegalPath(""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = Write(Bytes(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(c.keep)));
    PackageIndex index;
    IndexProblem problem;
    EXPECT_EQ(ReadPackageIndex(path, index, problem), c.ok);
    EXPECT_EQ(problem, c.problem);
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
  IndexProblem problem;
  EXPECT_FALSE(ReadPackageIndex(path, index, problem));
  EXPECT_EQ(problem, (IndexProblem{IndexFault::kDamaged, ""}));
  EXPECT_EQ(index.entries.size(), 1u);
}

TEST_F(ReadPackageIndexTest, HeaderDefectsComeFromTheParser) {
  PackageBuilder b;
  b.Add("a", "1");
  b.magic = {'L', 'F', 'P', 'X'};
  const std::wstring path = Write(b.Build());
  PackageIndex index;
  IndexProblem problem;
  EXPECT_FALSE(ReadPackageIndex(path, index, problem));
  EXPECT_EQ(problem, (IndexProblem{IndexFault::kBadMagic, ""}));
  ExpectClosed(path);
}

// What the reader did before it grew its buffer by the bytes read: the whole announced index, zeros for
// the bytes the file does not hold, parsed again after a truncation.
bool ZeroFilledRead(const Bytes& file, PackageIndex& out, IndexProblem& problem) {
  Bytes buffer(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(file.size(), 1048576)));
  bool ok = ParsePackageIndex(buffer.data(), buffer.size(), out, problem);
  if (!ok && problem.fault == IndexFault::kTruncated) {
    buffer.resize(kHeaderSize + static_cast<size_t>(ReadLe32(buffer.data() + kIndexSizeOffset)), 0);
    ok = ParsePackageIndex(buffer.data(), buffer.size(), out, problem);
  }
  return ok;
}

TEST_F(ReadPackageIndexTest, EveryCutOfTheFileGivesWhatTheZeroFilledIndexGives) {
  PackageBuilder b;
  b.Add("first.bin", "12345");
  b.Add("second/path.txt", "678");
  b.entries[1].flags = 0x8001;
  b.Add("third", "");
  b.extraIndexBytes = Bytes(7, 0xAB);
  PackageBuilder tight = b;
  tight.extraIndexBytes.clear();
  tight.entryCount = 4;  // the zeros after the index are never reached: the index is used up first
  for (const PackageBuilder& fixture : {b, tight}) {
    const Bytes whole = fixture.Build();
    for (size_t keep = 0; keep <= fixture.Front().size() + 2; ++keep) {
      SCOPED_TRACE("bytes kept " + std::to_string(keep));
      const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
      PackageIndex want;
      IndexProblem wantProblem = kMarker;
      const bool wantOk = ZeroFilledRead(file, want, wantProblem);
      PackageIndex got;
      got.entries.push_back(PackageEntry{"old", 1, 2, 3});
      IndexProblem gotProblem = kMarker;
      EXPECT_EQ(ReadPackageIndex(Write(file), got, gotProblem), wantOk);
      EXPECT_EQ(gotProblem, wantProblem);
      lftest::ExpectSameIndex(got, want);
    }
  }
}

// A header alone announcing the largest index costs about what the file holds, not 4 GiB.
TEST_F(ReadPackageIndexTest, HeaderAnnouncingAFourGiBIndexCostsWhatTheFileHolds) {
  constexpr size_t kLimit = size_t{64} << 20;
  for (uint32_t entryCount : {1u, 500000u}) {
    SCOPED_TRACE("entryCount " + std::to_string(entryCount));
    PackageBuilder b;
    b.Add("a", "1");
    b.entryCount = entryCount;
    b.indexSize = 0xFFFFFFFFu;
    const Bytes header = b.Header(0);
    ASSERT_EQ(header.size(), 28u);
    const std::wstring path = Write(header);
    PackageIndex index;
    IndexProblem problem;
    bool ok = true;
    const size_t before = allocations::live.load();
    allocations::peak = before;
    allocations::limit = before + kLimit;
    try {
      ok = ReadPackageIndex(path, index, problem);
    } catch (const std::bad_alloc&) {
      ADD_FAILURE() << "the reader asked for more than 64 MiB";
    }
    allocations::limit = SIZE_MAX;
    EXPECT_LT(allocations::peak.load() - before, kLimit);
    EXPECT_FALSE(ok);
    EXPECT_EQ(problem, IllegalPath(""));  // the first record is zeros: an empty path
    EXPECT_TRUE(index.entries.empty());
    EXPECT_EQ(index.dataOffset, uint64_t{28} + 0xFFFFFFFFu);
    ExpectClosed(path);
  }
}

}  // namespace
