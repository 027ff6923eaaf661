// No entry writes through a link that already stands in the destination: not through a directory link on
// the entry's way, not through a link (dangling or not) at the entry's own name. The links are made from
// the Linux side before the test runs (tests/extract.cmake), one case per directory of LF_LINK_FIXTURE:
//   <case>/dest       the destination of the extraction
//   <case>/outside    a directory outside it, holding target.txt ("outside\n")
// LF_LINK_CASES names the cases this build can show (Wine presents a Unix link to a file as a plain file
// and hides a dangling one, so the Windows build runs the directory cases only).
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "extract/extractor.h"
#include "extract/output_file.h"
#include "fsutil/path.h"
#include "platform/win32.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using lftest::Bytes;

std::wstring Fixture(const std::string& name) {
  const char* root = std::getenv("LF_LINK_FIXTURE");
  return root == nullptr ? std::wstring() : JoinPath(lftest::Wide(root), lftest::Wide(name));
}

bool CaseWanted(const std::string& name) {
  const char* cases = std::getenv("LF_LINK_CASES");
  return cases != nullptr && ("," + std::string(cases) + ",").find("," + name + ",") != std::string::npos;
}

// Name and contents of every file directly in `dir`, plus the names of its directories.
std::map<std::wstring, std::string> Contents(const std::wstring& dir) {
  std::map<std::wstring, std::string> out;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(JoinPath(dir, L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return out;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    Bytes bytes;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      out[name] = "<dir>";
    } else if (lftest::ReadFileBytes(JoinPath(dir, name), bytes)) {
      out[name] = lftest::ToString(bytes);
    }
  } while (FindNextFileW(search, &found) != FALSE);
  FindClose(search);
  return out;
}

struct LinkCase {
  const char* name;
  const char* entry;    // the entry that meets the link
  bool extracts;        // true: no link on the entry's way, the extraction succeeds
  bool atName = false;  // the link stands at the entry's own name
};

const LinkCase kCases[] = {
    {"linkdir", "linkdir/evil.txt", false},         // dest/linkdir -> outside
    {"nested", "sub/deeper/more/evil.txt", false},  // dest/sub/deeper -> outside, below a real directory
    {"file", "f", false, true},                     // dest/f -> outside/target.txt
    {"dangling", "dangling", false, true},          // dest/dangling -> outside/nothere.txt
    {"plain", "sub/ok.txt", true},                  // dest/sub is a real directory
    {"destlink", "a/ok.txt", true},                 // dest itself -> real-dest: the destination may be a link
};

const std::map<std::wstring, std::string> kOutside = {{L"target.txt", "outside\n"}};

TEST(ExtractThroughLinks, AnEntryNeverWritesThroughALinkInTheDestination) {
  ASSERT_FALSE(Fixture("").empty()) << "LF_LINK_FIXTURE must name the fixture directory";
  int ran = 0;
  for (const LinkCase& c : kCases) {
    if (!CaseWanted(c.name)) continue;
    ++ran;
    SCOPED_TRACE(c.name);
    const std::wstring root = Fixture(c.name);
    const std::wstring dest = JoinPath(root, L"dest");
    const std::wstring outside = JoinPath(root, L"outside");
    ASSERT_EQ(Contents(outside), kOutside);

    lftest::TempDir temp;
    lftest::PackageBuilder builder;
    builder.Add("first.txt", "first\n").Add(c.entry, "evil\n");
    const std::wstring package = temp.File(L"links.lfpk");
    ASSERT_TRUE(lftest::WriteFileBytes(package, builder.Build()));
    std::wstring error;
    const bool ok = ExtractPackage(package, dest, nullptr, nullptr, error);
    if (c.extracts) {
      EXPECT_TRUE(ok) << lftest::ToString(Bytes(error.begin(), error.end()));
      Bytes written;
      EXPECT_TRUE(lftest::ReadFileBytes(JoinPath(dest, lftest::Wide(c.entry)), written));
      EXPECT_EQ(lftest::ToString(written), "evil\n");
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, L"无法创建文件（错误码 5）");
      // The entry before it was written as usual.
      Bytes first;
      EXPECT_TRUE(lftest::ReadFileBytes(JoinPath(dest, L"first.txt"), first));
    }
    if (c.atName) {
      // OutputFile refuses a link at its own name also when no destination is given.
      OutputFile direct;
      EXPECT_FALSE(direct.Open(JoinPath(dest, lftest::Wide(c.entry))));
      EXPECT_EQ(direct.lastError, L"无法创建文件（错误码 5）");
    }
    // Nothing outside the destination was created or changed.
    EXPECT_EQ(Contents(outside), kOutside);
  }
  EXPECT_GT(ran, 0) << "LF_LINK_CASES names no case";
}

// OutputFile on its own: the same refusal before any directory is made.
TEST(ExtractThroughLinks, OutputFileRefusesALinkOnTheWayAndCreatesNothing) {
  if (!CaseWanted("linkdir")) GTEST_FAIL() << "the linkdir case is run on every build";
  const std::wstring dest = JoinPath(Fixture("linkdir"), L"dest");
  const std::wstring outside = JoinPath(Fixture("linkdir"), L"outside");
  OutputFile file;
  const std::wstring path = dest + L"\\linkdir\\new\\evil.txt";
  EXPECT_FALSE(file.Open(path, dest.size()));
  EXPECT_EQ(file.lastError, L"无法创建文件（错误码 5）");
  EXPECT_FALSE(file.handle.IsOpen());
  EXPECT_EQ(Contents(outside), kOutside);  // no "new" directory below the link's target
  // Below a real directory the same object opens, and the old text stays.
  EXPECT_TRUE(file.Open(dest + L"\\real\\ok.txt", dest.size()));
  EXPECT_EQ(file.lastError, L"无法创建文件（错误码 5）");
  file.Close();
}

}  // namespace
