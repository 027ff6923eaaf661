/*
 * Splits one stream of bytes into the files of a package index, in index order, and checks the
 * result on disk along with the counters. OpenNext comes first: it creates the zero-length entries
 * it meets and stops with the first entry that has data open. The sink then writes each slice,
 * updates the counters, reports progress and, once an entry is full, has the sequencer move on
 * within the same call. Both work on the same variables, which the tests read and sometimes set
 * between calls.
 */
#include "extract/entry_sequencer.h"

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

// The extraction state of one run, with the sequencer and the sink over it.
struct Extraction {
  // The sequencer and the sink are tied to this object's own members, and the progress lambda
  // captures `this`, so an Extraction has to stay where it was built and must not be copied.
  explicit Extraction(std::wstring dest) : destDir(std::move(dest)) {}

  // Lays the entries end to end: sizes 3, 0 and 7 get offsets 0, 3 and 3 and a total of 10. Add
  // them all before data is fed, because the total is part of every progress report.
  void AddEntry(const std::string& path, uint64_t size) {
    PackageEntry entry;
    entry.path = path;
    entry.size = size;
    entry.offset = index.unpackedTotal;
    index.unpackedTotal += size;
    index.entries.push_back(entry);
  }
  bool Sink(const Bytes& data) { return sink(data.data(), data.size()); }
  std::wstring Path(const wchar_t* relative) const { return JoinPath(destDir, relative); }
  std::string Read(const wchar_t* relative) const {
    Bytes bytes;
    // The marker keeps a missing file apart from an empty one, so a result of "" proves that the
    // file exists.
    if (!lftest::ReadFileBytes(Path(relative), bytes)) return "<unreadable>";
    return lftest::ToString(bytes);
  }

  PackageIndex index;
  std::wstring destDir;
  bool fileOpen = false;
  OutputFile output;
  // Index of the entry to try next. It has already moved past the one that is open or has just
  // failed.
  uint64_t nextEntry = 0;
  // Bytes the open entry still needs.
  uint64_t remaining = 0;
  uint64_t bytesDone = 0;
  // Starts with a marker, so a test can show that a successful run leaves the text alone.
  std::wstring error = L"untouched";
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  // Lets a test look at the disk at the moment of a report, in the middle of a sink call.
  std::function<void()> onProgress;
  ProgressCallback progress = [this](uint64_t done, uint64_t total) {
    reports.emplace_back(done, total);
    if (onProgress) onProgress();
  };
  // Members are initialized in declaration order, so these two stay last, with the sequencer
  // before the sink that takes it.
  EntrySequencer sequencer{fileOpen, output, nextEntry, index, destDir, error, remaining};
  DecodedSink sink{fileOpen, remaining, output, error, bytesDone, progress, index, sequencer};
};

class EntrySequencerTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temp.Path().empty()); }
  std::wstring Dest() const { return temp.File(L"dest"); }
  lftest::TempDir temp;
};

TEST_F(EntrySequencerTest, LeadingZeroLengthEntriesExistBeforeAnyData) {
  Extraction run(Dest());
  run.AddEntry("empty1", 0);
  run.AddEntry("sub/empty2", 0);
  run.AddEntry("data.bin", 4);
  run.AddEntry("after", 0);
  ASSERT_TRUE(run.sequencer.OpenNext());
  EXPECT_TRUE(run.fileOpen);
  EXPECT_EQ(run.remaining, 4u);
  // Entries 0 and 1 were created and entry 2 was opened, so 3 is next; `after` has to wait until
  // data.bin is full.
  EXPECT_EQ(run.nextEntry, 3u);
  EXPECT_EQ(run.Read(L"empty1"), "");
  EXPECT_EQ(run.Read(L"sub\\empty2"), "");
  EXPECT_TRUE(Exists(run.Path(L"data.bin")));
  EXPECT_FALSE(Exists(run.Path(L"after")));
  EXPECT_EQ(run.error, L"untouched");
}

TEST_F(EntrySequencerTest, NoEntriesOrOnlyEmptyOnesDropEveryByte) {
  for (const bool withEmpties : {false, true}) {
    Extraction run(Dest());
    if (withEmpties) {
      run.AddEntry("e1", 0);
      run.AddEntry("d/e2", 0);
    }
    ASSERT_TRUE(run.sequencer.OpenNext());
    EXPECT_FALSE(run.fileOpen);
    // Running out of entries is no error: the call succeeds, but nothing is counted or reported.
    EXPECT_TRUE(run.Sink(lftest::ToBytes("stray bytes")));
    EXPECT_EQ(run.bytesDone, 0u);
    EXPECT_TRUE(run.reports.empty());
    if (withEmpties) {
      EXPECT_EQ(run.Read(L"e1"), "");
      EXPECT_EQ(run.Read(L"d\\e2"), "");
    }
  }
}

TEST_F(EntrySequencerTest, OneCallAcrossThreeEntries) {
  Extraction run(Dest());
  run.AddEntry("first", 3);
  run.AddEntry("second", 0);
  run.AddEntry("third", 7);
  ASSERT_TRUE(run.sequencer.OpenNext());
  std::vector<bool> secondSeen;
  run.onProgress = [&] { secondSeen.push_back(Exists(run.Path(L"second"))); };
  EXPECT_TRUE(run.Sink(lftest::ToBytes("abcdefghij")));
  // The ten bytes are cut at the entry boundary into slices of 3 and 7, with one report for each;
  // the empty entry adds none.
  EXPECT_EQ(run.reports, (std::vector<std::pair<uint64_t, uint64_t>>{{3, 10}, {10, 10}}));
  // Progress comes after the write and before the next entry is created.
  EXPECT_EQ(secondSeen, (std::vector<bool>{false, true}));
  EXPECT_FALSE(run.fileOpen);
  EXPECT_EQ(run.bytesDone, 10u);
  EXPECT_EQ(run.Read(L"first"), "abc");
  EXPECT_EQ(run.Read(L"second"), "");
  EXPECT_EQ(run.Read(L"third"), "defghij");
  EXPECT_EQ(run.error, L"untouched");
}

TEST_F(EntrySequencerTest, NextFilesAreCreatedAsSoonAsAnEntryIsComplete) {
  Extraction run(Dest());
  run.AddEntry("a", 3);
  run.AddEntry("between", 0);
  run.AddEntry("c", 2);
  ASSERT_TRUE(run.sequencer.OpenNext());
  // These bytes end exactly where `a` does. The following files must appear in this call, without
  // waiting for another byte.
  EXPECT_TRUE(run.Sink(lftest::ToBytes("xyz")));
  EXPECT_TRUE(Exists(run.Path(L"between")));
  EXPECT_TRUE(Exists(run.Path(L"c")));
  EXPECT_TRUE(run.fileOpen);
  EXPECT_EQ(run.remaining, 2u);
  EXPECT_EQ(run.Read(L"a"), "xyz");
}

TEST_F(EntrySequencerTest, LargeEntryGetsOneWriteAndOneReportPerBlock) {
  Extraction run(Dest());
  run.AddEntry("big", 600000);
  run.AddEntry("tail", 5);
  ASSERT_TRUE(run.sequencer.OpenNext());
  const Bytes all = lftest::PatternBytes(600005, 11);
  size_t at = 0;
  // The blocks add up to 600005. The last one holds the final 75712 bytes of `big` and the 5 of
  // `tail`, so three calls give four reports.
  for (const size_t block : {262144u, 262144u, 75717u}) {
    ASSERT_TRUE(run.sink(all.data() + at, block));
    at += block;
  }
  EXPECT_EQ(run.reports, (std::vector<std::pair<uint64_t, uint64_t>>{
                             {262144, 600005}, {524288, 600005}, {600000, 600005}, {600005, 600005}}));
  EXPECT_FALSE(run.fileOpen);
  Bytes big;
  ASSERT_TRUE(lftest::ReadFileBytes(run.Path(L"big"), big));
  EXPECT_TRUE(big == Bytes(all.begin(), all.begin() + 600000));
  EXPECT_EQ(run.Read(L"tail"), lftest::ToString(Bytes(all.begin() + 600000, all.end())));
}

TEST_F(EntrySequencerTest, BytesPastTheLastEntryAreDropped) {
  Extraction run(Dest());
  run.AddEntry("only", 4);
  ASSERT_TRUE(run.sequencer.OpenNext());
  // The first four bytes fill the entry and the other five are dropped; the second call is dropped
  // whole. Both still return true.
  EXPECT_TRUE(run.Sink(lftest::ToBytes("1234extra")));
  EXPECT_TRUE(run.Sink(lftest::ToBytes("more")));
  EXPECT_EQ(run.bytesDone, 4u);
  EXPECT_EQ(run.reports, (std::vector<std::pair<uint64_t, uint64_t>>{{4, 4}}));
  EXPECT_EQ(run.Read(L"only"), "1234");
}

TEST_F(EntrySequencerTest, PathsWithSlashesAndNonAsciiNames) {
  Extraction run(Dest());
  run.AddEntry("platforms/qwindows.dll", 2);
  // The separator here is a backslash, where the entry above has a slash; both must lead to a file
  // in a subdirectory. The name is given as UTF-8 bytes and read back below through its UTF-16
  // form.
  run.AddEntry("\xE6\x95\xB0\xE6\x8D\xAE\\\xE6\x96\x87\xE4\xBB\xB6.txt", 2);  // 数据\文件.txt
  ASSERT_TRUE(run.sequencer.OpenNext());
  EXPECT_TRUE(run.Sink(lftest::ToBytes("qwzh")));
  EXPECT_EQ(run.Read(L"platforms\\qwindows.dll"), "qw");
  EXPECT_EQ(run.Read(L"\x6570\x636E\\\x6587\x4EF6.txt"), "zh");
}

// Fails every system write after the first, as a full disk does.
int g_writes = 0;
BOOL WINAPI FullAfterFirst(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  if (++g_writes == 1) return WriteFile(file, buffer, size, written, overlapped);
  *written = 0;
  // This is error 112, the number expected in the message.
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

TEST_F(EntrySequencerTest, FailedWriteLeavesTheCountersAtTheLastSlice) {
  Extraction run(Dest());
  run.AddEntry("f", 10);
  ASSERT_TRUE(run.sequencer.OpenNext());
  // The counter is global, so it is reset for the first write to go through even when the test is
  // repeated in one process.
  g_writes = 0;
  run.output.writeCall = &FullAfterFirst;
  EXPECT_TRUE(run.Sink(lftest::ToBytes("1234")));
  EXPECT_FALSE(run.Sink(lftest::ToBytes("5678")));
  EXPECT_EQ(run.error, L"写入失败（错误码 112，磁盘满了？）");
  // Only the first slice counts: 4 bytes done and 10 - 4 = 6 remaining, with no report for the
  // failed write.
  EXPECT_EQ(run.bytesDone, 4u);
  EXPECT_EQ(run.remaining, 6u);
  EXPECT_EQ(run.reports.size(), 1u);
  // Lets go of the file before it is read back.
  run.output.Close();
  EXPECT_EQ(run.Read(L"f"), "1234");
}

TEST_F(EntrySequencerTest, NextEntryNotCreatableFailsTheCallThatCompletedTheEntryBefore) {
  Extraction run(Dest());
  run.AddEntry("blocker", 2);
  // `blocker` is a regular file by then, so it cannot also serve as the directory for this entry.
  run.AddEntry("blocker/inside", 3);
  run.AddEntry("later", 1);
  ASSERT_TRUE(run.sequencer.OpenNext());
  EXPECT_FALSE(run.Sink(lftest::ToBytes("bb")));
  EXPECT_EQ(run.error, L"无法创建文件（错误码 3）");
  // The two bytes were written and counted before the next entry failed, so false from the sink
  // does not mean that this call's data was lost.
  EXPECT_EQ(run.bytesDone, 2u);
  EXPECT_EQ(run.nextEntry, 2u);  // the failed entry is not tried again
  EXPECT_FALSE(run.fileOpen);
  EXPECT_EQ(run.Read(L"blocker"), "bb");
  EXPECT_FALSE(Exists(run.Path(L"later")));
}

TEST_F(EntrySequencerTest, ZeroLengthEntryNotCreatable) {
  Extraction run(Dest());
  run.AddEntry("blocker", 0);
  run.AddEntry("blocker/empty", 0);
  run.AddEntry("never", 3);
  // With empty entries the same clash comes up inside OpenNext, before any data, and ends the run
  // there: `never` is not created.
  EXPECT_FALSE(run.sequencer.OpenNext());
  EXPECT_EQ(run.error, L"无法创建文件（错误码 3）");
  EXPECT_EQ(run.nextEntry, 2u);
  EXPECT_FALSE(run.fileOpen);
  EXPECT_FALSE(Exists(run.Path(L"never")));
}

TEST_F(EntrySequencerTest, BytesForAnEntryWithoutAnOpenFileFail) {
  Extraction run(Dest());
  run.AddEntry("x", 3);
  run.fileOpen = true;  // claims an open file that output does not hold
  run.remaining = 3;
  run.output.lastError = L"earlier text";
  EXPECT_FALSE(run.Sink(lftest::ToBytes("abc")));
  // The sink passes on the text held by the output as it stands.
  EXPECT_EQ(run.error, L"earlier text");
  EXPECT_EQ(run.bytesDone, 0u);
}

TEST_F(EntrySequencerTest, EmptyProgressIsNeverCalled) {
  PackageIndex index;
  PackageEntry entry;
  entry.path = "p";
  entry.size = 3;
  index.entries.push_back(entry);
  index.unpackedTotal = 3;
  const std::wstring dest = Dest();
  bool fileOpen = false;
  OutputFile output;
  uint64_t nextEntry = 0, remaining = 0, bytesDone = 0;
  std::wstring error;
  // Extraction always supplies a callback, so this test builds the parts by hand to leave it
  // empty.
  const ProgressCallback none;
  EntrySequencer sequencer(fileOpen, output, nextEntry, index, dest, error, remaining);
  DecodedSink sink(fileOpen, remaining, output, error, bytesDone, none, index, sequencer);
  ASSERT_TRUE(sequencer.OpenNext());
  const Bytes data = lftest::ToBytes("abc");
  EXPECT_TRUE(sink(data.data(), data.size()));
  EXPECT_EQ(bytesDone, 3u);
  // A call with no bytes, after the last entry is complete, succeeds too.
  EXPECT_TRUE(sink(data.data(), 0));
}

}  // namespace
