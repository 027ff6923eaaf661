#include "fsutil/remove_tree.h"

#include <pthread.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fsutil/path.h"
#include "platform/verbatim.h"
#include "platform/win32.h"
#include "tests/support/file_checks.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using lftest::Exists;
using lftest::FixtureDir;
using lftest::IsDirectory;
using lftest::ReadText;

// Set by the test registration: 1 where this program runs under Wine (the Windows build), 0 on Linux.
constexpr bool kUnderWine = LF_UNDER_WINE != 0;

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
  const wchar_t* files[] = {L"a.txt",
                            L"hidden.txt",
                            L"ro.txt",
                            L".config\\settings",
                            L"..dots",
                            L"sub\\b.txt",
                            L"sub\\deeper\\ro2.txt",
                            L"sub\\deeper\\most\\c.bin",
                            L"sub\\.x"};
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
  // directories above it stay there and the result is false. (Wine's refusal is "directory not empty",
  // which is retried: a short budget keeps this test quick.)
  const uint64_t budget = 200;
  const bool removed = RemoveTreeWithin(tree, budget);
  EXPECT_EQ(removed, !Exists(tree));
  if (kUnderWine) {
    EXPECT_FALSE(removed);
    EXPECT_TRUE(Exists(JoinPath(tree, L"sub\\dirlink")));
  } else {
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
  const bool topRemoved = RemoveTreeWithin(topLink, budget);
  EXPECT_EQ(topRemoved, !Exists(topLink));
  EXPECT_EQ(topRemoved, !kUnderWine);  // Wine 8 again cannot remove the link to a non-empty directory
  EXPECT_EQ(ReadText(JoinPath(outside, L"precious.txt")), "precious");
  EXPECT_EQ(ReadText(JoinPath(outside, L"inner\\deep.txt")), "deep");
}

TEST(RemoveTree, HardLinksOfAReadOnlyFileOutsideLeaveItUnchanged) {
  const std::wstring fixture = FixtureDir("LF_WORKDIR_FIXTURE");
  ASSERT_FALSE(fixture.empty()) << "LF_WORKDIR_FIXTURE is set by the test registration";
  const std::wstring outside = JoinPath(fixture, L"outside\\linked.txt");
  const std::wstring tree = JoinPath(fixture, L"hardlinked");
  ASSERT_NE(GetFileAttributesW(outside.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  ASSERT_TRUE(Exists(JoinPath(tree, L"sub\\h2")));
  // h and sub\h2 are the outside file under other names: clearing their read-only attribute would clear
  // it outside. Where the system deletes a read-only file as it is (POSIX, Windows 10 1809 and later)
  // they go; elsewhere (Wine 8) they stay, and the result says so. single.txt, read-only with no other
  // link, goes everywhere.
  const bool removed = RemoveTreeWithin(tree, 200);
  EXPECT_EQ(ReadText(outside), "hl");
  EXPECT_NE(GetFileAttributesW(outside.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(Exists(JoinPath(tree, L"single.txt")));
  EXPECT_EQ(removed, !Exists(tree));
  if (!kUnderWine) {
    EXPECT_TRUE(removed);
  }
}

TEST(RemoveTree, OneUndeletableEntryLeavesItAndItsParents) {
  const std::wstring fixture = FixtureDir("LF_WORKDIR_FIXTURE");
  ASSERT_FALSE(fixture.empty()) << "LF_WORKDIR_FIXTURE is set by the test registration";
  const std::wstring tree = JoinPath(fixture, L"locked");
  ASSERT_TRUE(Exists(JoinPath(tree, L"sub\\stuck.txt")));
  // stuck.txt cannot be deleted by anyone (immutable); every other entry can. The refusal ("access
  // denied") is retried until the budget is spent, and then the walk goes on as before.
  const uint64_t budget = 300;
  const ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(RemoveTreeWithin(tree, budget));
  const ULONGLONG spent = GetTickCount64() - start;
  EXPECT_GE(spent, budget);
  EXPECT_LT(spent, budget + 5000);
  EXPECT_EQ(ReadText(JoinPath(tree, L"sub\\stuck.txt")), "stuck");
  EXPECT_TRUE(IsDirectory(JoinPath(tree, L"sub")));
  const wchar_t* gone[] = {L"a.txt", L"z.txt", L"sub\\b.txt", L"sub\\y.txt", L"other", L"sub\\inner"};
  for (const wchar_t* name : gone) {
    EXPECT_FALSE(Exists(JoinPath(tree, name))) << testing::PrintToString(std::wstring(name));
  }
}

// Runs `body` on a thread with a stack of `stackBytes`; false when the thread cannot be made.
template <typename Body>
bool RunWithStack(size_t stackBytes, Body& body) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attributes, stackBytes) == 0;
  pthread_t thread;
  auto trampoline = [](void* argument) -> void* {
    (*static_cast<Body*>(argument))();
    return nullptr;
  };
  ok = ok && pthread_create(&thread, &attributes, trampoline, &body) == 0;
  pthread_attr_destroy(&attributes);
  return ok && pthread_join(thread, nullptr) == 0;
}

TEST(RemoveTree, DeepTreeWithASmallStack) {
  // Depth and stack are set by the registration, so that a walk whose stack grows with depth cannot
  // fit: on Linux 2,000 levels (a path of at most 4,096 bytes holds no more "d/") in 1 MiB; under Wine,
  // whose path lookups cost time with every level, 250 levels below a "\\?\" path in 64 KiB.
  const char* levelsText = std::getenv("LF_DEEP_TREE_LEVELS");
  const char* stackText = std::getenv("LF_DEEP_TREE_STACK_KIB");
  ASSERT_NE(levelsText, nullptr) << "LF_DEEP_TREE_LEVELS is set by the test registration";
  ASSERT_NE(stackText, nullptr) << "LF_DEEP_TREE_STACK_KIB is set by the test registration";
  const int levels = std::atoi(levelsText);
  const size_t stackBytes = static_cast<size_t>(std::atoi(stackText)) * 1024;
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring root = VerbatimDirectory(temp.File(L"deep"));
  std::wstring path = root;
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  for (int i = 0; i < levels; ++i) {
    path += L"\\d";
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << "level " << i << " error " << GetLastError();
  }
  ASSERT_TRUE(lftest::WriteFileBytes(JoinPath(path, L"bottom.txt"), lftest::ToBytes("b")));

  bool removed = false;
  auto body = [&] { removed = RemoveTree(root); };
  ASSERT_TRUE(RunWithStack(stackBytes, body));
  EXPECT_TRUE(removed);
  EXPECT_FALSE(Exists(root));
}

}  // namespace
