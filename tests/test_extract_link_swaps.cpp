// Links that appear while an extraction runs, in places that earlier entries did not vouch for: the
// extraction remembers the directories it found real, and none of these may pass for one. The links are
// made from the Linux side before the test runs (tests/extract.cmake: <case>/parked, an absolute link to
// <case>/outside) and moved into the destination by a rename, which moves the link itself. Linux build
// only: Wine's rename of a link to a directory moves the directory it points to.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "extract/extractor.h"
#include "fsutil/path.h"
#include "fsutil/text.h"
#include "platform/win32.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace {

std::wstring Fixture(const std::string& name) {
  const char* root = std::getenv("LF_LINK_FIXTURE");
  return root == nullptr ? std::wstring() : JoinPath(lftest::Wide(root), lftest::Wide(name));
}

// Name and contents of every file directly in `dir`.
std::map<std::wstring, std::string> Contents(const std::wstring& dir) {
  std::map<std::wstring, std::string> out;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(JoinPath(dir, L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return out;
  do {
    const std::wstring name = found.cFileName;
    lftest::Bytes bytes;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && lftest::ReadFileBytes(JoinPath(dir, name), bytes)) {
      out[name] = lftest::ToString(bytes);
    }
  } while (FindNextFileW(search, &found) != FALSE);
  FindClose(search);
  return out;
}

const std::map<std::wstring, std::string> kOutside = {{L"target.txt", "outside\n"}};

bool MoveLink(const std::wstring& from, const std::wstring& to) {
  std::string a = WideToUtf8(from);
  std::string b = WideToUtf8(to);
  std::replace(a.begin(), a.end(), '\\', '/');
  std::replace(b.begin(), b.end(), '\\', '/');
  return std::rename(a.c_str(), b.c_str()) == 0;
}

struct SwapCase {
  const char* name;
  const char* first;  // the entry written before the link appears
  const char* link;   // where the link appears, below the destination
  const char* entry;  // the next entry, which meets the link
};

// The extraction remembers the directories it has found real; none of these links may pass for one.
const SwapCase kSwapCases[] = {
    {"swap-newname", "a/one.txt", "a/b", "a/b/evil.txt"},      // a new name inside a known directory
    {"swap-prefix", "a/b/one.txt", "a/bc", "a/bc/evil.txt"},   // a name that begins like a known one
    {"swap-atname", "a/one.txt", "a/evil.txt", "a/evil.txt"},  // the entry's own name in a known directory
};

TEST(ExtractThroughLinks, ALinkThatAppearsDuringTheExtractionIsRefused) {
  for (const SwapCase& c : kSwapCases) {
    SCOPED_TRACE(c.name);
    const std::wstring root = Fixture(c.name);
    const std::wstring dest = JoinPath(root, L"dest");
    const std::wstring outside = JoinPath(root, L"outside");
    ASSERT_EQ(Contents(outside), kOutside);

    lftest::TempDir temp;
    lftest::PackageBuilder builder;
    builder.Add(c.first, "first\n").Add(c.entry, "evil\n");
    const std::wstring package = temp.File(L"swap.lfpk");
    ASSERT_TRUE(lftest::WriteFileBytes(package, builder.Build()));
    // Progress is reported once the first entry is written and before the next one is opened.
    bool moved = false;
    const ProgressCallback swapIn = [&](uint64_t done, uint64_t) {
      if (done == 6 && !moved) moved = MoveLink(JoinPath(root, L"parked"), JoinPath(dest, lftest::Wide(c.link)));
    };
    std::wstring error;
    EXPECT_FALSE(ExtractPackage(package, dest, swapIn, nullptr, error));
    ASSERT_TRUE(moved);
    EXPECT_EQ(error, L"无法创建文件（错误码 5）");
    EXPECT_EQ(GetFileAttributesW(JoinPath(dest, lftest::Wide(c.link)).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT,
              static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
    EXPECT_EQ(Contents(outside), kOutside);
  }
}

// What one extraction found is not carried into the next: a directory that became a link in between is
// looked at again.
TEST(ExtractThroughLinks, TheNextExtractionLooksAgain) {
  const std::wstring root = Fixture("swap-again");
  const std::wstring dest = JoinPath(root, L"dest");
  const std::wstring outside = JoinPath(root, L"outside");
  lftest::TempDir temp;
  const std::wstring first = temp.File(L"first.lfpk");
  const std::wstring second = temp.File(L"second.lfpk");
  ASSERT_TRUE(lftest::WriteFileBytes(first, lftest::PackageBuilder().Add("a/one.txt", "first\n").Build()));
  ASSERT_TRUE(lftest::WriteFileBytes(second, lftest::PackageBuilder().Add("a/evil.txt", "evil\n").Build()));
  ASSERT_EQ(Contents(outside), kOutside);
  std::wstring error;
  ASSERT_TRUE(ExtractPackage(first, dest, nullptr, nullptr, error));
  ASSERT_TRUE(MoveLink(JoinPath(dest, L"a"), JoinPath(dest, L"a-before")));
  ASSERT_TRUE(MoveLink(JoinPath(root, L"parked"), JoinPath(dest, L"a")));
  EXPECT_FALSE(ExtractPackage(second, dest, nullptr, nullptr, error));
  EXPECT_EQ(error, L"无法创建文件（错误码 5）");
  EXPECT_EQ(Contents(outside), kOutside);
}

}  // namespace
