/*
 * Runs OutputFile against real files in a temporary directory and checks what reaches the disk,
 * what bytesWritten and lastError hold, and whether the handle is open. Tests that watch or
 * disturb system writes point writeCall at one of the three write functions below, which log the
 * requested sizes in g_calls. That log and the per-call limit are globals, because a plain
 * function pointer carries no state, and the fixture resets them before each test. Contents are
 * read back through a separate open of the same path.
 */
#include "extract/output_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fsutil/path.h"
#include "platform/win32.h"
#include "tests/support/file_checks.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using lftest::Bytes;
using lftest::IsDirectory;

// System writes as the object issued them; each forwards to the real call unless told otherwise.
std::vector<DWORD> g_calls;
DWORD g_limitPerCall = 0;  // nonzero: write at most this many bytes per call

// Logs the size asked for, not the capped one, so g_calls shows how much the caller still had to
// write. With a limit of 30000, a request for 100000 logs 100000 and writes 30000.
BOOL WINAPI CountingWrite(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  g_calls.push_back(size);
  const DWORD request = (g_limitPerCall != 0 && size > g_limitPerCall) ? g_limitPerCall : size;
  return WriteFile(file, buffer, request, written, overlapped);
}

// Reports success with nothing written, as a system write may; the last error is left at 1234.
BOOL WINAPI ZeroWrite(HANDLE, LPCVOID, DWORD size, LPDWORD written, LPOVERLAPPED) {
  g_calls.push_back(size);
  *written = 0;
  // Set even though the call returns TRUE, so that the error text can be shown to carry this code.
  SetLastError(1234);
  return TRUE;
}

// Fails as a full disk does after the first call.
BOOL WINAPI FullAfterFirst(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  g_calls.push_back(size);
  // The push above already counts the current call, so a size of 1 means the first one. This
  // relies on g_calls being empty when the test starts.
  if (g_calls.size() == 1) return WriteFile(file, buffer, size, written, overlapped);
  *written = 0;
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

class OutputFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test builds paths on an
    // empty root.
    ASSERT_FALSE(temp.Path().empty());
    g_calls.clear();
    g_limitPerCall = 0;
  }
  std::string Read(const std::wstring& path) {
    Bytes bytes;
    // The marker keeps an unreadable file apart from an empty one, which reads as "" and is a
    // valid result in SlashSeparatedParents.
    if (!lftest::ReadFileBytes(path, bytes)) return "<unreadable>";
    return lftest::ToString(bytes);
  }
  lftest::TempDir temp;
};

TEST_F(OutputFileTest, FreshObjectIsClosed) {
  OutputFile file;
  EXPECT_FALSE(file.handle.IsOpen());
  EXPECT_EQ(file.bytesWritten, 0u);
  EXPECT_TRUE(file.lastError.empty());
}

TEST_F(OutputFileTest, OpenCreatesMissingDirectoriesAndTheFile) {
  OutputFile file;
  const std::wstring path = temp.File(L"dir\\sub\\name.dll");
  ASSERT_TRUE(file.Open(path));
  EXPECT_TRUE(file.handle.IsOpen());
  EXPECT_TRUE(IsDirectory(temp.File(L"dir\\sub")));
  const Bytes data = lftest::ToBytes("hello");
  EXPECT_TRUE(file.Write(data.data(), data.size()));
  EXPECT_EQ(file.bytesWritten, 5u);
  file.Close();
  EXPECT_FALSE(file.handle.IsOpen());
  // Close leaves the count alone, so the owner can still read it afterwards.
  EXPECT_EQ(file.bytesWritten, 5u);
  EXPECT_EQ(Read(path), "hello");
  file.Close();  // closing twice does nothing
  EXPECT_FALSE(file.handle.IsOpen());
}

TEST_F(OutputFileTest, SlashSeparatedParents) {
  OutputFile file;
  const std::wstring path = temp.Path() + L"/a/b/c.txt";
  ASSERT_TRUE(file.Open(path));
  file.Close();
  EXPECT_TRUE(IsDirectory(temp.File(L"a\\b")));
  EXPECT_EQ(Read(path), "");
}

TEST_F(OutputFileTest, NameWithoutSeparatorIsRelativeToTheCurrentDirectory) {
  // The process id keeps simultaneous runs from sharing a name. The file lands outside the
  // temporary directory, so the test deletes it itself.
  const std::wstring name = L"lf-output-file-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  OutputFile file;
  ASSERT_TRUE(file.Open(name));
  const Bytes data = lftest::ToBytes("cwd");
  EXPECT_TRUE(file.Write(data.data(), data.size()));
  file.Close();
  EXPECT_EQ(Read(name), "cwd");
  EXPECT_TRUE(DeleteFileW(name.c_str()));
}

TEST_F(OutputFileTest, OpenReplacesAnExistingFile) {
  const std::wstring path = temp.File(L"old.bin");
  // The old content is longer than the new, so a file that was not truncated would show a leftover
  // tail.
  ASSERT_TRUE(lftest::WriteFileBytes(path, lftest::ToBytes("a much longer old content")));
  OutputFile file;
  ASSERT_TRUE(file.Open(path));
  const Bytes data = lftest::ToBytes("new");
  EXPECT_TRUE(file.Write(data.data(), data.size()));
  file.Close();
  EXPECT_EQ(Read(path), "new");
}

TEST_F(OutputFileTest, OpenWhileOpenClosesTheFirstAndKeepsItsBytes) {
  OutputFile file;
  ASSERT_TRUE(file.Open(temp.File(L"first")));
  const Bytes one = lftest::ToBytes("one");
  ASSERT_TRUE(file.Write(one.data(), one.size()));
  // No Close comes before this second Open. The first file must be complete on disk at once, while
  // the count restarts at 0 for the second.
  ASSERT_TRUE(file.Open(temp.File(L"second")));
  EXPECT_EQ(file.bytesWritten, 0u);
  EXPECT_EQ(Read(temp.File(L"first")), "one");
  const Bytes two = lftest::ToBytes("two!");
  ASSERT_TRUE(file.Write(two.data(), two.size()));
  file.Close();
  EXPECT_EQ(Read(temp.File(L"second")), "two!");
}

TEST_F(OutputFileTest, FailedOpenClosesAndKeepsTheTextUntilTheNextFailure) {
  ASSERT_TRUE(lftest::WriteFileBytes(temp.File(L"blocker"), lftest::ToBytes("b")));
  OutputFile file;
  ASSERT_TRUE(file.Open(temp.File(L"ok1")));
  const Bytes data = lftest::ToBytes("abc");
  ASSERT_TRUE(file.Write(data.data(), data.size()));

  // The parent is a file: no directory can be made there and the file cannot be created.
  EXPECT_FALSE(file.Open(temp.File(L"blocker\\x.txt")));
  EXPECT_FALSE(file.handle.IsOpen());
  EXPECT_EQ(file.lastError, L"无法创建文件（错误码 3）");
  // Still the 3 bytes of ok1: a failed Open does not reset the count, whereas the successful one
  // further down sets it to 0.
  EXPECT_EQ(file.bytesWritten, 3u);
  EXPECT_EQ(Read(temp.File(L"ok1")), "abc");
  EXPECT_EQ(Read(temp.File(L"blocker")), "b");

  // A write on the closed object fails and keeps the text.
  EXPECT_FALSE(file.Write(data.data(), data.size()));
  EXPECT_EQ(file.lastError, L"无法创建文件（错误码 3）");

  // A later success leaves the old text in place.
  ASSERT_TRUE(file.Open(temp.File(L"ok2")));
  EXPECT_EQ(file.lastError, L"无法创建文件（错误码 3）");
  EXPECT_EQ(file.bytesWritten, 0u);

  // Another failure replaces it: a directory of that name is there.
  ASSERT_TRUE(CreateDirectoryW(temp.File(L"adir").c_str(), nullptr));
  EXPECT_FALSE(file.Open(temp.File(L"adir")));
  EXPECT_EQ(file.lastError, L"无法创建文件（错误码 5）");
}

TEST_F(OutputFileTest, WriteOfNothingMakesNoSystemCall) {
  OutputFile closed;
  closed.writeCall = &CountingWrite;
  // Writing nothing succeeds even without an open file, so the zero size has to be judged before
  // the handle.
  EXPECT_TRUE(closed.Write(nullptr, 0));
  OutputFile open;
  open.writeCall = &CountingWrite;
  ASSERT_TRUE(open.Open(temp.File(L"zero")));
  EXPECT_TRUE(open.Write(nullptr, 0));
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(open.bytesWritten, 0u);
}

TEST_F(OutputFileTest, WriteOnAClosedObjectFailsWithoutText) {
  OutputFile file;
  file.writeCall = &CountingWrite;
  const Bytes data = lftest::ToBytes("x");
  EXPECT_FALSE(file.Write(data.data(), data.size()));
  EXPECT_TRUE(file.lastError.empty());
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(OutputFileTest, LargeWriteIsSplitIntoCallsOfAtMostOneMebibyte) {
  // Two full blocks and one byte over, so the last call has to carry the remainder of 1.
  const Bytes data = lftest::PatternBytes(2 * 1048576 + 1, 7);
  OutputFile file;
  file.writeCall = &CountingWrite;
  const std::wstring path = temp.File(L"big.bin");
  ASSERT_TRUE(file.Open(path));
  EXPECT_TRUE(file.Write(data.data(), data.size()));
  EXPECT_EQ(g_calls, (std::vector<DWORD>{1048576, 1048576, 1}));
  EXPECT_EQ(file.bytesWritten, data.size());
  file.Close();
  Bytes back;
  ASSERT_TRUE(lftest::ReadFileBytes(path, back));
  EXPECT_TRUE(back == data);
}

TEST_F(OutputFileTest, ShortWritesContinueWhereTheyStopped) {
  const Bytes data = lftest::PatternBytes(100000, 3);
  g_limitPerCall = 30000;
  OutputFile file;
  file.writeCall = &CountingWrite;
  const std::wstring path = temp.File(L"short.bin");
  ASSERT_TRUE(file.Open(path));
  EXPECT_TRUE(file.Write(data.data(), data.size()));
  // Each request is what remains after 30000 bytes went out: 100000, 70000, 40000, then 10000,
  // which fits under the limit and ends the loop. All are below one mebibyte, so the splitting
  // plays no part here.
  EXPECT_EQ(g_calls, (std::vector<DWORD>{100000, 70000, 40000, 10000}));
  EXPECT_EQ(file.bytesWritten, 100000u);
  file.Close();
  Bytes back;
  ASSERT_TRUE(lftest::ReadFileBytes(path, back));
  EXPECT_TRUE(back == data);
}

TEST_F(OutputFileTest, ZeroBytesReportedWrittenIsAFailure) {
  OutputFile file;
  file.writeCall = &ZeroWrite;
  ASSERT_TRUE(file.Open(temp.File(L"z.bin")));
  const Bytes data = lftest::ToBytes("data");
  EXPECT_FALSE(file.Write(data.data(), data.size()));
  // One call only: repeating a write that makes no progress could go on forever.
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(file.lastError, L"写入失败（错误码 1234，磁盘满了？）");
  EXPECT_TRUE(file.handle.IsOpen());  // left open for the owner to close
}

TEST_F(OutputFileTest, FailedWriteKeepsWhatEarlierCallsWrote) {
  // Ten bytes beyond one block give two calls: the first writes 1048576 bytes and the second, for
  // 10, fails.
  const Bytes data = lftest::PatternBytes(1048576 + 10, 9);
  OutputFile file;
  file.writeCall = &FullAfterFirst;
  const std::wstring path = temp.File(L"full.bin");
  ASSERT_TRUE(file.Open(path));
  EXPECT_FALSE(file.Write(data.data(), data.size()));
  EXPECT_EQ(file.lastError, L"写入失败（错误码 112，磁盘满了？）");
  EXPECT_EQ(file.bytesWritten, 1048576u);
  EXPECT_TRUE(file.handle.IsOpen());
  file.Close();
  Bytes back;
  ASSERT_TRUE(lftest::ReadFileBytes(path, back));
  EXPECT_EQ(back.size(), 1048576u);
  // Only the bytes in the file are compared, since data is 10 bytes longer.
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
}

}  // namespace
