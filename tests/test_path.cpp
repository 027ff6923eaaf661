/*
 * Checks the path helpers that join, search and split wide-character paths and create directory
 * chains. The string helpers run over tables of input and expected output in which both separators
 * occur, mostly at the edges: empty parts, drive roots, trailing separators. The EnsureDirectory
 * tests work on the real file system, each in a TempDir of its own, and first assert that its path
 * is not empty, since the paths built from an empty one would lie outside the temporary directory.
 * They check the return value together with what is on disk afterwards.
 */
#include "fsutil/path.h"

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/support/file_checks.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using lftest::Exists;
using lftest::IsDirectory;

// A backslash goes between the parts unless one of them is empty or dir already ends in either
// separator. A bare drive gets one too, so C: and a give C:\a. A separator at the start of name is
// kept, so C:\work and \a give two in a row.
TEST(JoinPath, Cases) {
  struct Case {
    const wchar_t* dir;
    const wchar_t* name;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"C:\\work", L"setupui.exe", L"C:\\work\\setupui.exe"},
      {L"C:\\work\\", L"a", L"C:\\work\\a"},
      {L"C:\\work/", L"a", L"C:\\work/a"},
      {L"C:", L"a", L"C:\\a"},
      {L"", L"a", L"a"},
      {L"C:\\work", L"", L"C:\\work"},
      {L"", L"", L""},
      {L"C:\\work", L"\\a", L"C:\\work\\\\a"},
      {L"C:\\work", L"/a", L"C:\\work\\/a"},
      {L"\\", L"a", L"\\a"},
      {L"rel/dir", L"x/y", L"rel/dir\\x/y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinPath(c.dir, c.name), c.expected) << "dir=" << testing::PrintToString(std::wstring(c.dir));
  }
}

// The rightmost separator of either kind wins: in a\b/c that is the slash at index 3. Index 0 is a
// valid result, so callers must compare with kNoPosition and not with zero.
TEST(FindLastSeparator, Cases) {
  EXPECT_EQ(FindLastSeparator(L""), kNoPosition);
  EXPECT_EQ(FindLastSeparator(L"abc"), kNoPosition);
  EXPECT_EQ(FindLastSeparator(L"a\\b/c"), 3u);
  EXPECT_EQ(FindLastSeparator(L"a/b\\c"), 3u);
  EXPECT_EQ(FindLastSeparator(L"\\"), 0u);
  EXPECT_EQ(FindLastSeparator(L"/x"), 0u);
  EXPECT_EQ(FindLastSeparator(L"C:\\dir\\"), 6u);
  EXPECT_EQ(kNoPosition, static_cast<size_t>(-1));
}

// Trailing separators are dropped before the split, so /tmp/lfsetup-12// gives /tmp and
// lfsetup-12. A root parent keeps its separator, and a lone name gets the parent "." instead of an
// empty one. An empty name, "." and ".." give false.
TEST(SplitParent, Cases) {
  struct Case {
    const wchar_t* path;
    bool ok;
    const wchar_t* parent;
    const wchar_t* name;
  };
  const Case cases[] = {
      {L"C:\\temp\\lfsetup-12", true, L"C:\\temp", L"lfsetup-12"},
      {L"/tmp/lfsetup-12//", true, L"/tmp", L"lfsetup-12"},
      {L"a\\b/c", true, L"a\\b", L"c"},
      {L"/top", true, L"/", L"top"},
      {L"\\top", true, L"\\", L"top"},
      {L"C:\\top", true, L"C:\\", L"top"},
      {L"C:/top\\", true, L"C:\\", L"top"},
      {L"name", true, L".", L"name"},
      {L"name\\", true, L".", L"name"},
      {L"", false, L".", L""},
      {L"/", false, L"/", L""},
      {L"C:\\temp\\..", false, L"C:\\temp", L".."},
      {L"temp/.", false, L"temp", L"."},
  };
  for (const Case& c : cases) {
    // The placeholder values prove that both outputs are written even when SplitParent returns
    // false.
    std::wstring parent = L"unset";
    std::wstring name = L"unset";
    EXPECT_EQ(SplitParent(c.path, parent, name), c.ok) << c.path;
    EXPECT_EQ(parent, c.parent) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

TEST(EnsureDirectory, EmptyPathIsFalse) { EXPECT_FALSE(EnsureDirectory(L"")); }

TEST(EnsureDirectory, ExistingDirectoryIsTrueAndKeepsItsContents) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  ASSERT_TRUE(lftest::WriteFileBytes(temp.File(L"keep.txt"), lftest::ToBytes("k")));
  EXPECT_TRUE(EnsureDirectory(temp.Path()));
  EXPECT_TRUE(EnsureDirectory(temp.Path() + L"\\"));
  lftest::Bytes bytes;
  ASSERT_TRUE(lftest::ReadFileBytes(temp.File(L"keep.txt"), bytes));
  EXPECT_EQ(lftest::ToString(bytes), "k");
}

TEST(EnsureDirectory, CreatesEveryMissingLevelWithEitherSeparator) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  // Mixed and trailing separators must lead to the same directories as plain backslashes; the
  // checks after the loop look some of them up again by their backslash form.
  const std::wstring forms[] = {L"\\a\\b\\c", L"/d/e/f", L"\\g/h\\i", L"\\j\\k\\l\\", L"\\m/n/"};
  for (const std::wstring& form : forms) {
    const std::wstring path = temp.Path() + form;
    EXPECT_TRUE(EnsureDirectory(path)) << testing::PrintToString(path);
    EXPECT_TRUE(IsDirectory(path)) << testing::PrintToString(path);
  }
  EXPECT_TRUE(IsDirectory(temp.File(L"a\\b")));
  EXPECT_TRUE(IsDirectory(temp.File(L"j\\k\\l")));
  EXPECT_TRUE(IsDirectory(temp.File(L"m\\n")));
}

TEST(EnsureDirectory, DoubledSeparatorsAreTolerated) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring path = temp.Path() + L"\\\\p\\\\q";
  EXPECT_TRUE(EnsureDirectory(path));
  EXPECT_TRUE(IsDirectory(temp.File(L"p\\q")));
}

TEST(EnsureDirectory, PathOfAFileIsFalseAndTheFileStays) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring file = temp.File(L"f");
  ASSERT_TRUE(lftest::WriteFileBytes(file, lftest::ToBytes("data")));
  EXPECT_FALSE(EnsureDirectory(file));
  // Neither a child nor a grandchild of a file can be created, and the attempt must leave the
  // file's bytes as they were.
  EXPECT_FALSE(EnsureDirectory(file + L"\\sub"));
  EXPECT_FALSE(EnsureDirectory(file + L"\\sub\\deeper"));
  EXPECT_FALSE(Exists(file + L"\\sub"));
  lftest::Bytes bytes;
  ASSERT_TRUE(lftest::ReadFileBytes(file, bytes));
  EXPECT_EQ(lftest::ToString(bytes), "data");
}

TEST(EnsureDirectory, AComponentThatIsAFileStopsTheChain) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  ASSERT_TRUE(EnsureDirectory(temp.File(L"x")));
  ASSERT_TRUE(lftest::WriteFileBytes(temp.File(L"x\\blocker"), lftest::ToBytes("b")));
  // Here the file sits in the middle of the chain: x exists, blocker is a file, so w and v below
  // it are not created.
  EXPECT_FALSE(EnsureDirectory(temp.File(L"x\\blocker\\w\\v")));
  EXPECT_FALSE(Exists(temp.File(L"x\\blocker\\w")));
  EXPECT_TRUE(IsDirectory(temp.File(L"x")));
}

}  // namespace
