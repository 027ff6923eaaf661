#include "workdir/workdir.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fsutil/path.h"
#include "fsutil/remove_tree.h"
#include "platform/ownership.h"
#include "platform/process_probe.h"
#include "platform/win32.h"
#include "tests/support/file_checks.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using lftest::Exists;
using lftest::FixtureDir;
using lftest::IsDirectory;
using lftest::ReadText;

TEST(WorkDirPath, FormedFromTheTemporaryPath) {
  struct Case {
    const wchar_t* temp;
    uint32_t pid;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"C:\\Users\\me\\AppData\\Local\\Temp\\", 4242, L"C:\\Users\\me\\AppData\\Local\\Temp\\lfsetup-4242"},
      {L"C:\\", 4242, L"C:\\lfsetup-4242"},
      {nullptr, 4242, L".\\lfsetup-4242"},
      {L"C:\\Temp\\\\/", 4242, L"C:\\Temp\\lfsetup-4242"},
      {L"\\", 4242, L"lfsetup-4242"},
      {L"\\/\\", 4242, L"lfsetup-4242"},
      {L"/tmp/", 7, L"/tmp\\lfsetup-7"},
      {L"D:\\t", 0, L"D:\\t\\lfsetup-0"},
      {L"D:\\t\\", 4294967295u, L"D:\\t\\lfsetup-4294967295"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WorkDirPathFrom(c.temp, c.pid), c.expected);
  }
}

// The system's temporary path, asked with ample room; false when the query fails.
bool QueryTempPath(std::wstring& temp) {
  std::vector<wchar_t> buffer(70000);
  const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) return false;
  temp.assign(buffer.data(), length);
  return true;
}

// What MakeWorkDirPath must give, built here on its own: the temporary path without its trailing
// separators, a backslash, "lfsetup-" and the process id in decimal; ".\\lfsetup-<id>" when the query fails.
std::wstring ExpectedWorkDir(bool queryFailed, std::wstring temp) {
  const std::wstring name = L"lfsetup-" + std::to_wstring(GetCurrentProcessId());
  if (queryFailed) return L".\\" + name;
  while (!temp.empty() && (temp.back() == L'\\' || temp.back() == L'/')) temp.pop_back();
  return temp.empty() ? name : temp + L"\\" + name;
}

TEST(WorkDirPath, MakeWorkDirPathFollowsTheSystemQuery) {
  std::wstring temp;
  const bool queryFailed = !QueryTempPath(temp);
  const std::wstring actual = MakeWorkDirPath();
  EXPECT_EQ(actual, ExpectedWorkDir(queryFailed, temp));
  const std::wstring name = L"lfsetup-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_GE(actual.size(), name.size());
  EXPECT_EQ(actual.substr(actual.size() - name.size()), name);
  // Runs registered with a prepared environment say what the query must have looked like.
  if (std::getenv("LF_EXPECT_LONG_TEMP") != nullptr) {
    EXPECT_FALSE(queryFailed);
    EXPECT_GT(temp.size(), 1040u);
    EXPECT_EQ(actual.size(), temp.size() - 1 + 1 + name.size());
  }
  if (std::getenv("LF_EXPECT_TEMP_FAILURE") != nullptr) {
    EXPECT_TRUE(queryFailed);
    EXPECT_EQ(actual, L".\\" + name);
  }
}

// Whether `dir` holds no entry besides "." and "..".
bool IsEmptyDirectory(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(JoinPath(dir, L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool empty = true;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") empty = false;
  } while (FindNextFileW(search, &found) != FALSE);
  FindClose(search);
  return empty;
}

TEST(WorkDirAccess, ElevatedAndSystemRunsLeaveTheUserOut) {
  const std::wstring user = L"S-1-5-21-1004336348-1177238915-682003330-1001";
  struct Case {
    TokenKind kind;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {TokenKind::Standard,
       L"D:P(A;OICI;FA;;;S-1-5-21-1004336348-1177238915-682003330-1001)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
      {TokenKind::Elevated, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
      {TokenKind::LocalSystem, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
  };
  for (const Case& c : cases) {
    const std::wstring list = PrivateDirectoryAccessList(c.kind, user);
    EXPECT_EQ(list, c.expected) << static_cast<int>(c.kind);
    // Whoever is admitted, everything below inherits it and nothing comes from the parent.
    EXPECT_EQ(list.compare(0, 3, L"D:P"), 0);
    EXPECT_EQ(list.find(user) != std::wstring::npos, c.kind == TokenKind::Standard);
  }
}

TEST(CreateWorkDir, CreatesMissingLevelsAndEmptiesAnExistingDirectory) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring work = temp.File(L"a\\b\\lfsetup-1");
  EXPECT_TRUE(CreateWorkDir(work));
  EXPECT_TRUE(IsDirectory(work));
  EXPECT_TRUE(IsEmptyDirectory(work));
  // Whatever an earlier run (or anyone else) left there is gone before the directory is used again.
  ASSERT_TRUE(lftest::WriteFileBytes(JoinPath(work, L"PLANTED.dll"), lftest::ToBytes("old")));
  ASSERT_TRUE(EnsureDirectory(JoinPath(work, L"data\\deeper")));
  ASSERT_TRUE(lftest::WriteFileBytes(JoinPath(work, L"data\\deeper\\stage.lfpk"), lftest::ToBytes("old")));
  ASSERT_TRUE(SetFileAttributesW(JoinPath(work, L"PLANTED.dll").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(CreateWorkDir(work));
  EXPECT_TRUE(IsDirectory(work));
  EXPECT_TRUE(IsEmptyDirectory(work));
}

TEST(CreateWorkDir, RefusesAFileAndAnEmptyPath) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring file = temp.File(L"lfsetup-2");
  ASSERT_TRUE(lftest::WriteFileBytes(file, lftest::ToBytes("f")));
  EXPECT_FALSE(CreateWorkDir(file));
  EXPECT_EQ(ReadText(file), "f");
  EXPECT_FALSE(CreateWorkDir(L""));
}

TEST(CreateWorkDir, RefusesALinkAndAForeignDirectory) {
  const std::wstring fixture = FixtureDir("LF_WORKDIR_FIXTURE");
  ASSERT_FALSE(fixture.empty()) << "LF_WORKDIR_FIXTURE is set by the test registration";
  // worklink -> outside: refused, and nothing is created in the target.
  EXPECT_FALSE(CreateWorkDir(JoinPath(fixture, L"worklink")));
  EXPECT_EQ(ReadText(JoinPath(fixture, L"outside\\precious.txt")), "precious");
  EXPECT_EQ(ReadText(JoinPath(fixture, L"outside\\inner\\deep.txt")), "deep");
  // foreign: a directory of another user (Wine shows a Unix file of another user as owned by
  // ANONYMOUS LOGON).
  EXPECT_FALSE(CreateWorkDir(JoinPath(fixture, L"foreign")));
  EXPECT_TRUE(IsDirectory(JoinPath(fixture, L"foreign")));
}

TEST(WorkDirName, OnlyTheNamesTheStubMakes) {
  struct Case {
    const wchar_t* name;
    bool accepted;
    uint32_t processId;
  };
  const Case cases[] = {
      {L"lfsetup-0", true, 0},           {L"lfsetup-7", true, 7},
      {L"lfsetup-4242", true, 4242},     {L"lfsetup-4294967295", true, 4294967295u},
      {L"lfsetup-4294967296", false, 0}, {L"lfsetup-99999999999", false, 0},
      {L"lfsetup-", false, 0},           {L"lfsetup-12x", false, 0},
      {L"lfsetup-x12", false, 0},        {L"lfsetup--1", false, 0},
      {L"lfsetup-+1", false, 0},         {L"lfsetup-007", false, 0},
      {L"lfsetup-1 ", false, 0},         {L"LFSETUP-12", false, 0},
      {L"xlfsetup-12", false, 0},        {L"lfsetup12", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t processId = 12345;
    EXPECT_EQ(ParseWorkDirName(c.name, processId), c.accepted) << testing::PrintToString(std::wstring(c.name));
    if (c.accepted) {
      EXPECT_EQ(processId, c.processId);
    }
  }
}

// The id of a process that has just ended (started from the hold_file helper, holding nothing). Wine
// lets go of an ended process's id a few hundred milliseconds after its last handle is closed: the
// probe is asked until it says so, for a few seconds at most.
uint32_t EndedProcessId() {
  const char* program = std::getenv("LF_HOLD_FILE");
  if (program == nullptr) return 0;
  const std::wstring path = lftest::Wide(program);
  std::wstring commandLine = L"\"" + path + L"\" - 0";
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return 0;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const auto id = static_cast<uint32_t>(process.dwProcessId);
  for (int waited = 0; waited < 5000 && !ProcessIsGone(id); waited += 50) Sleep(50);
  return id;
}

TEST(ProcessProbe, EndedProcessesAreGoneRunningOnesAreNot) {
  const uint32_t ended = EndedProcessId();
  ASSERT_NE(ended, 0u) << "LF_HOLD_FILE names the helper program";
  EXPECT_TRUE(ProcessIsGone(ended));
  EXPECT_FALSE(ProcessIsGone(static_cast<uint32_t>(GetCurrentProcessId())));
  // Beyond the largest process id the systems hand out.
  EXPECT_TRUE(ProcessIsGone(4194304));
}

TEST(LeftoverWorkDirs, OnlyDirectoriesOfTheUserWhoseProcessHasEnded) {
  const std::wstring fixture = FixtureDir("LF_WORKDIR_FIXTURE");
  ASSERT_FALSE(fixture.empty()) << "LF_WORKDIR_FIXTURE is set by the test registration";
  const std::wstring root = JoinPath(fixture, L"sweep");
  // Prepared outside: a link to a directory outside, a file, a directory of another user (each under a
  // process id that no process can have), a name with a letter after the digits, one with a leading zero.
  for (const uint32_t id : {4194304u, 4194305u, 4194306u, 4194307u}) ASSERT_TRUE(ProcessIsGone(id));

  const uint32_t ended[] = {EndedProcessId(), EndedProcessId(), EndedProcessId()};
  for (const uint32_t id : ended) ASSERT_NE(id, 0u);
  ASSERT_NE(ended[0], ended[1]);
  ASSERT_NE(ended[1], ended[2]);
  auto named = [&](uint32_t id) { return JoinPath(root, L"lfsetup-" + std::to_wstring(id)); };
  // Two leftovers of ended runs, one with a read-only file deep inside.
  for (const uint32_t id : {ended[0], ended[1]}) {
    ASSERT_TRUE(EnsureDirectory(JoinPath(named(id), L"data\\sub")));
    ASSERT_TRUE(lftest::WriteFileBytes(JoinPath(named(id), L"data\\sub\\f.bin"), lftest::ToBytes("f")));
    ASSERT_TRUE(SetFileAttributesW(JoinPath(named(id), L"data\\sub\\f.bin").c_str(), FILE_ATTRIBUTE_READONLY));
  }
  // The caller's own directory (here under the id of an ended process: the name alone spares it) and
  // the directory of a running process.
  const std::wstring own = named(ended[2]);
  const std::wstring running = named(static_cast<uint32_t>(GetCurrentProcessId()));
  for (const std::wstring& dir : {own, running}) {
    ASSERT_TRUE(EnsureDirectory(dir));
    ASSERT_TRUE(lftest::WriteFileBytes(JoinPath(dir, L"keep.txt"), lftest::ToBytes("keep")));
  }

  RemoveLeftoverWorkDirs(own);

  EXPECT_FALSE(Exists(named(ended[0])));
  EXPECT_FALSE(Exists(named(ended[1])));
  EXPECT_EQ(ReadText(JoinPath(own, L"keep.txt")), "keep");
  EXPECT_EQ(ReadText(JoinPath(running, L"keep.txt")), "keep");
  // The link stays (and with it everything it points at), and so do the file and the odd names.
  EXPECT_NE(GetFileAttributesW(named(4194304).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(ReadText(JoinPath(fixture, L"sweep-outside\\keep.txt")), "keep");
  EXPECT_EQ(ReadText(named(4194305)), "f");
  EXPECT_TRUE(IsDirectory(JoinPath(root, L"lfsetup-12x")));
  EXPECT_TRUE(IsDirectory(JoinPath(root, L"lfsetup-04194307")));
  // Another user's leftover stays.
  EXPECT_EQ(ReadText(JoinPath(named(4194306), L"x.txt")), "x");
  RemoveTree(running);
  RemoveTree(own);
}

}  // namespace
