// Everything an extraction creates lies under its destination directory, for every entry path that the
// index rules accept, however the system treats the name (trailing dots and spaces, colons, names that
// look like devices, odd or invalid UTF-8, deep nesting, both separators).
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extract/extractor.h"
#include "fsutil/path.h"
#include "fsutil/remove_tree.h"
#include "package/index.h"
#include "platform/verbatim.h"
#include "platform/win32.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using lftest::Bytes;

struct Item {
  bool directory = false;
  uint64_t size = 0;
  bool operator==(const Item&) const = default;
};
using Listing = std::map<std::wstring, Item>;

// Every entry below `dir` (relative names), except the subtree `skip`.
void List(const std::wstring& dir, const std::wstring& prefix, const std::wstring& skip, Listing& out) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(JoinPath(dir, L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring relative = prefix.empty() ? name : prefix + L"\\" + name;
    if (relative == skip) continue;
    Item item;
    item.directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    item.size = item.directory ? 0 : (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    out[relative] = item;
    if (item.directory && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      List(JoinPath(dir, name), relative, skip, out);
    }
  } while (FindNextFileW(search, &found) != FALSE);
  FindClose(search);
}

// The regular files below `dir`, with their full paths.
void Files(const std::wstring& dir, std::vector<std::wstring>& out) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(JoinPath(dir, L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = JoinPath(dir, name);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Files(path, out);
    } else {
      out.push_back(path);
    }
  } while (FindNextFileW(search, &found) != FALSE);
  FindClose(search);
}

std::vector<std::string> AcceptedPaths() {
  std::vector<std::string> paths = {
      // dots and spaces
      "a",
      "a.",
      "a..",
      "a...",
      "...",
      "....",
      "..a",
      ".a",
      ".config",
      "a ",
      " a",
      "a .",
      ". a",
      ".. ",
      " ..",
      "... ",
      ". .",
      "..  ",
      "a/...",
      ".../a",
      "a/.../b",
      "..../b",
      "... /c",
      ".. ./x",
      "x/. .",
      "a /b",
      "a./b",
      "a../b",
      "a .. /b",
      "sub/trailing.",
      "sub/trailing ",
      // colons after the second byte
      "ab:c",
      "a/b:c",
      "a/b:c:d",
      "x/..:y",
      "xy::$DATA",
      "yy::$INDEX_ALLOCATION/z",
      "w/..::$INDEX_ALLOCATION/v",
      "...::$INDEX_ALLOCATION/u",
      "ab:/c",
      "ab:",
      "a/C:",
      "a/C:/b",
      "a/C:b",
      // names that look like devices but are not reserved by the rules
      "CON ",
      "con .txt",
      "NUL .",
      "nul ",
      "AUX  .log",
      "PRN ..",
      "COM1 ",
      "lpt1 .x",
      "COM1 .",
      "CONIN$",
      "CONOUT$",
      "COM0",
      "COM10",
      "AUX1",
      "LPT0",
      "CON\xC2\xB9",
      "COM\xC2\xB9",
      "LPT\xC2\xB2",
      "CLOCK$",
      "x/CON .txt",
      "a/NUL .b/c",
      "d/nul ./e",
      "COM1:",
      "aux:x",
      "CON:.txt",
      // both separators, deep nesting, long names
      "a\\b/c\\d",
      "p/q\\r",
      "\xE6\x95\xB0\xE6\x8D\xAE/\xE6\x96\x87\xE4\xBB\xB6.txt",
      std::string(200, 'n'),
      // odd and invalid UTF-8: overlong forms of '.', '/' and '\', surrogates, stray bytes
      "\xC0\xAE\xC0\xAE/x",
      "\xC0\xAE\xC0\xAE",
      "a\xC0\xAF"
      "b",
      "\xE0\x80\xAE\xE0\x80\xAE/y",
      "a\xC1\x9C"
      "b",
      "\xED\xA0\x80",
      "\xFF\xFE",
      "\x80",
      "z\xC0",
      // look-alikes of dots and separators
      "\xEF\xBC\x8E\xEF\xBC\x8E/x",
      "a\xEF\xBC\x8F"
      "b",
      "a\xE2\x88\x95"
      "b",
      "a\xEF\xBC\xBC"
      "b",
      "\xC2\xA5/x",
      // characters Windows refuses in names, control characters, wildcards
      "a<b",
      "a>b",
      "a|b",
      "a?b",
      "a*b",
      "a\"b",
      "a\x01"
      "b",
      "a\tb",
      "?",
      "?"
      "?/x",
      "*",
  };
  std::string deep;
  for (int i = 0; i < 60; ++i) deep += (i % 2 == 0) ? "d/" : "e\\";
  paths.push_back(deep + "leaf");
  std::string deeper;
  for (int i = 0; i < 40; ++i) deeper += std::string(20, static_cast<char>('a' + i % 26)) + "/";
  paths.push_back(deeper + "leaf");  // longer than any classic path limit
  return paths;
}

TEST(Containment, EveryAcceptedPathStaysInsideTheDestination) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  // root\box\dest is the destination; canaries beside it and above it.
  const std::wstring box = temp.File(L"box");
  const std::wstring dest = JoinPath(box, L"dest");
  ASSERT_TRUE(EnsureDirectory(box));
  ASSERT_TRUE(lftest::WriteFileBytes(JoinPath(box, L"sibling.txt"), lftest::ToBytes("sibling")));
  ASSERT_TRUE(lftest::WriteFileBytes(temp.File(L"above.txt"), lftest::ToBytes("above")));
  const std::wstring package = temp.File(L"pkg.lfpk");

  int succeeded = 0;
  uint32_t seed = 1;
  for (const std::string& path : AcceptedPaths()) {
    SCOPED_TRACE(testing::PrintToString(path));
    if (!IsValidEntryPath(path.data(), path.size())) {
      ADD_FAILURE() << "the index rules refuse it";
      continue;
    }
    const Bytes content = lftest::PatternBytes(64 + seed, seed);
    ++seed;
    lftest::PackageBuilder builder;
    builder.Add(path, content);
    ASSERT_TRUE(lftest::WriteFileBytes(package, builder.Build()));
    ASSERT_TRUE(EnsureDirectory(dest));

    Listing before;
    List(temp.Path(), L"", L"box\\dest", before);
    std::wstring error;
    const bool ok = ExtractPackage(package, dest, nullptr, nullptr, error);
    Listing after;
    List(temp.Path(), L"", L"box\\dest", after);
    EXPECT_EQ(before, after) << "something changed outside the destination";

    if (ok) {
      ++succeeded;
      // The entry's bytes went into one file below the destination, not to a device or elsewhere.
      std::vector<std::wstring> files;
      Files(VerbatimDirectory(dest), files);  // names as created, untrimmed
      EXPECT_EQ(files.size(), 1u) << "extraction succeeded but its file is not in the destination";
      Bytes written;
      EXPECT_TRUE(files.size() == 1 && lftest::ReadFileBytes(files[0], written) && written == content)
          << "the entry's bytes are not in its file";
    }
    // The working directory's clean-up removes whatever an extraction created.
    EXPECT_TRUE(RemoveTree(dest));
    EXPECT_EQ(GetFileAttributesW(dest.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  // Most of these names are ordinary on every system.
  EXPECT_GT(succeeded, 60);
  Bytes bytes;
  ASSERT_TRUE(lftest::ReadFileBytes(JoinPath(box, L"sibling.txt"), bytes));
  EXPECT_EQ(lftest::ToString(bytes), "sibling");
}

}  // namespace
