#include "fsutil/workdir.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fsutil/path.h"
#include "platform/win32.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string ReadText(const std::wstring& path) {
  lftest::Bytes bytes;
  if (!lftest::ReadFileBytes(path, bytes)) return "<unreadable>";
  return lftest::ToString(bytes);
}

// A directory prepared outside the test program (links, a file that cannot be deleted, a directory of
// another user), named by an environment variable; empty when the variable is not set.
std::wstring FixtureDir(const char* variable) {
  const char* value = std::getenv(variable);
  return value == nullptr ? std::wstring() : lftest::Wide(value);
}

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

// What MakeWorkDirPath must give, from the system's temporary path asked with ample room.
std::wstring ExpectedWorkDir(std::wstring& temp, bool& queryFailed) {
  std::vector<wchar_t> buffer(70000);
  const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  queryFailed = length == 0 || length >= buffer.size();
  temp.assign(buffer.data(), queryFailed ? 0 : length);
  return WorkDirPathFrom(queryFailed ? nullptr : temp.c_str(), static_cast<uint32_t>(GetCurrentProcessId()));
}

TEST(WorkDirPath, MakeWorkDirPathFollowsTheSystemQuery) {
  std::wstring temp;
  bool queryFailed = false;
  const std::wstring expected = ExpectedWorkDir(temp, queryFailed);
  const std::wstring actual = MakeWorkDirPath();
  EXPECT_EQ(actual, expected);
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

TEST(CreateWorkDir, CreatesMissingLevelsAndReusesAnExistingDirectory) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring work = temp.File(L"a\\b\\lfsetup-1");
  EXPECT_TRUE(CreateWorkDir(work));
  EXPECT_TRUE(IsDirectory(work));
  ASSERT_TRUE(lftest::WriteFileBytes(JoinPath(work, L"old.txt"), lftest::ToBytes("old")));
  EXPECT_TRUE(CreateWorkDir(work));
  EXPECT_EQ(ReadText(JoinPath(work, L"old.txt")), "old");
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
  // foreign: a directory of another user. Refused where the temporary directory is shared (POSIX).
  const bool foreignRefused = std::getenv("LF_EXPECT_FOREIGN_REFUSED") != nullptr;
  EXPECT_EQ(CreateWorkDir(JoinPath(fixture, L"foreign")), !foreignRefused);
}

TEST(RemoveTree, NothingThereIsTrue) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  EXPECT_TRUE(RemoveTree(temp.File(L"missing")));
  EXPECT_TRUE(RemoveTree(temp.File(L"missing\\deeper")));
  EXPECT_TRUE(IsDirectory(temp.Path()));
}

TEST(RemoveTree, AFileIsLeftAlone) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring file = temp.File(L"plain.txt");
  ASSERT_TRUE(lftest::WriteFileBytes(file, lftest::ToBytes("x")));
  EXPECT_TRUE(RemoveTree(file));
  EXPECT_EQ(ReadText(file), "x");
}

TEST(RemoveTree, EmptyDirectory) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring dir = temp.File(L"empty");
  ASSERT_TRUE(EnsureDirectory(dir));
  EXPECT_TRUE(RemoveTree(dir));
  EXPECT_FALSE(Exists(dir));
  EXPECT_TRUE(IsDirectory(temp.Path()));
}

TEST(RemoveTree, NestedTreeWithHiddenAndReadOnlyFiles) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring root = temp.File(L"tree");
  const wchar_t* files[] = {L"a.txt", L"hidden.txt", L"ro.txt", L".config\\settings", L"..dots",
                            L"sub\\b.txt", L"sub\\deeper\\ro2.txt", L"sub\\deeper\\most\\c.bin", L"sub\\.x"};
  for (const wchar_t* name : files) {
    const std::wstring path = JoinPath(root, name);
    ASSERT_TRUE(EnsureDirectory(path.substr(0, FindLastSeparator(path))));
    ASSERT_TRUE(lftest::WriteFileBytes(path, lftest::PatternBytes(100, 1))) << testing::PrintToString(path);
  }
  ASSERT_TRUE(EnsureDirectory(JoinPath(root, L"sub\\emptydir")));
  ASSERT_TRUE(SetFileAttributesW(JoinPath(root, L"hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesW(JoinPath(root, L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(JoinPath(root, L"sub\\deeper\\ro2.txt").c_str(),
                                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_NE(GetFileAttributesW(JoinPath(root, L"ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

  EXPECT_TRUE(RemoveTree(root));
  EXPECT_FALSE(Exists(root));
  EXPECT_TRUE(IsDirectory(temp.Path()));
}

TEST(RemoveTree, TrailingSeparatorAndSlashes) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring root = temp.File(L"t2");
  ASSERT_TRUE(EnsureDirectory(JoinPath(root, L"x\\y")));
  ASSERT_TRUE(lftest::WriteFileBytes(JoinPath(root, L"x\\y\\f"), lftest::ToBytes("f")));
  EXPECT_TRUE(RemoveTree(temp.Path() + L"/t2/"));
  EXPECT_FALSE(Exists(root));
}

TEST(RemoveTree, LinksAreRemovedNeverEntered) {
  const std::wstring fixture = FixtureDir("LF_WORKDIR_FIXTURE");
  ASSERT_FALSE(fixture.empty()) << "LF_WORKDIR_FIXTURE is set by the test registration";
  const std::wstring outside = JoinPath(fixture, L"outside");
  const std::wstring tree = JoinPath(fixture, L"linked");
  // The links show as reparse points (and a directory link as a directory).
  const DWORD dirLink = GetFileAttributesW(JoinPath(tree, L"sub\\dirlink").c_str());
  ASSERT_NE(dirLink, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(dirLink & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);

  // Never entered: everything the links point at stays. Where the system can remove a link (Windows,
  // POSIX) the tree goes; Wine 8 cannot remove a link to a non-empty directory, so the link and the
  // directories above it stay there and the result is false.
  const bool removed = RemoveTree(tree);
  EXPECT_EQ(removed, !Exists(tree));
  if (std::getenv("LF_EXPECT_LINKS_REMOVED") != nullptr) {
    EXPECT_TRUE(removed);
  }
  EXPECT_FALSE(Exists(JoinPath(tree, L"a.txt")));
  EXPECT_FALSE(Exists(JoinPath(tree, L"sub\\real")));
  EXPECT_EQ(ReadText(JoinPath(outside, L"precious.txt")), "precious");
  EXPECT_EQ(ReadText(JoinPath(outside, L"inner\\deep.txt")), "deep");
  EXPECT_TRUE(IsDirectory(JoinPath(outside, L"emptydir")));
  EXPECT_NE(GetFileAttributesW(JoinPath(outside, L"readonly.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

  // A path that is itself a link to a directory: only the link goes.
  const std::wstring topLink = JoinPath(fixture, L"toplink");
  ASSERT_TRUE(Exists(topLink));
  const bool topRemoved = RemoveTree(topLink);
  EXPECT_EQ(topRemoved, !Exists(topLink));
  if (std::getenv("LF_EXPECT_LINKS_REMOVED") != nullptr) {
    EXPECT_TRUE(topRemoved);
  }
  EXPECT_EQ(ReadText(JoinPath(outside, L"precious.txt")), "precious");
  EXPECT_EQ(ReadText(JoinPath(outside, L"inner\\deep.txt")), "deep");
}

TEST(RemoveTree, OneUndeletableEntryLeavesItAndItsParents) {
  const std::wstring fixture = FixtureDir("LF_WORKDIR_FIXTURE");
  ASSERT_FALSE(fixture.empty()) << "LF_WORKDIR_FIXTURE is set by the test registration";
  const std::wstring tree = JoinPath(fixture, L"locked");
  ASSERT_TRUE(Exists(JoinPath(tree, L"sub\\stuck.txt")));
  // stuck.txt cannot be deleted by anyone (immutable); every other entry can.
  EXPECT_FALSE(RemoveTree(tree));
  EXPECT_EQ(ReadText(JoinPath(tree, L"sub\\stuck.txt")), "stuck");
  EXPECT_TRUE(IsDirectory(JoinPath(tree, L"sub")));
  const wchar_t* gone[] = {L"a.txt", L"z.txt", L"sub\\b.txt", L"sub\\y.txt", L"other", L"sub\\inner"};
  for (const wchar_t* name : gone) {
    EXPECT_FALSE(Exists(JoinPath(tree, name))) << testing::PrintToString(std::wstring(name));
  }
}

}  // namespace
