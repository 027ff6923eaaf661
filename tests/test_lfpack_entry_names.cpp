// The names lfpack create and lfpack setup accept: what Windows can hold as files of their own, compared
// as Windows compares them (letter case does not count).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lfpack_run.h"
#include "tools/package_writer/entry_names.h"

namespace {

using lfrun::Lfpack;
using lfrun::ScratchDir;

// Entry paths (as the directory listing gives them, joined by '/') that are refused with one line holding
// `text` and the offending path as the message shows it.
TEST(LfpackEntryNames, RefusesNamesWindowsCannotHoldApart) {
  struct Case {
    std::vector<std::string> paths;
    const char* text;
    const char* shown;
  };
  const char* const kDevice = "Windows opens as a device";
  const Case cases[] = {
      {{"A.TXT", "a.txt"}, "letter case does not count", "\"a.txt\""},
      {{"Sub/x.txt", "sub/y.txt"}, "letter case does not count", "\"sub/y.txt\""},
      {{"DATA/inner.bin", "data"}, "both a file and a folder", "\"data\""},
      {{"\xC3\x89T\xC3\x89.TXT", "\xC3\xA9t\xC3\xA9.txt"}, "letter case does not count", "\xC3\x89T\xC3\x89.TXT"},
      {{"\xCE\xA9.txt", "\xCF\x89.txt"}, "letter case does not count", "\xCE\xA9.txt"},
      {{"setupui.exe:evil"}, "character Windows does not allow", "setupui.exe:evil"},
      {{"a<b"}, "character Windows does not allow", "a<b"},
      {{"a>b"}, "character Windows does not allow", "a>b"},
      {{"say\"hi\""}, "character Windows does not allow", "say\"hi\""},
      {{"a|b"}, "character Windows does not allow", "a|b"},
      {{"why?"}, "character Windows does not allow", "why?"},
      {{"st*r"}, "character Windows does not allow", "st*r"},
      {{"tab\there"}, "character Windows does not allow", "\"tab\\there\""},
      {{"dir\x01/f"}, "character Windows does not allow", "\"dir\\x01/f\""},
      {{"name."}, "ending in a dot or a space", "name."},
      {{"name "}, "ending in a dot or a space", "name \""},
      {{"folder./f.txt"}, "ending in a dot or a space", "folder./f.txt"},
      {{"\xFF\xFE.txt"}, "not valid UTF-8", "\\xFF\\xFE.txt"},
      {{"\xC0\xAF.txt", "\xE0\x80\xAF.txt"}, "not valid UTF-8", "\\xC0\\xAF.txt"},
      {{"con.txt"}, "path not allowed in a package", "con.txt"},
      {{"sub/LPT1"}, "path not allowed in a package", "sub/LPT1"},
      // Device names an ordinary Win32 path still finds: spaces before the extension, and the
      // superscript digits Windows counts as 1 to 3.
      {{"NUL .txt"}, kDevice, "\"NUL .txt\""},
      {{"CON .txt"}, kDevice, "\"CON .txt\""},
      {{"AUX  .log"}, kDevice, "\"AUX  .log\""},
      {{"prn .tar.gz"}, kDevice, "\"prn .tar.gz\""},
      {{"COM\xC2\xB9.txt"}, kDevice, "\"COM\xC2\xB9.txt\""},
      {{"LPT\xC2\xB3"}, kDevice, "\"LPT\xC2\xB3\""},
      {{"lpt\xC2\xB2 .dat"}, kDevice, "\"lpt\xC2\xB2 .dat\""},
      {{"com9 .txt"}, kDevice, "\"com9 .txt\""},
      {{"data/Con .d/f.txt"}, kDevice, "\"data/Con .d/f.txt\""},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(lfpack::CheckEntryNames(c.paths, error)) << c.paths[0];
    EXPECT_NE(error.find(c.text), std::string::npos) << c.paths[0] << ": " << error;
    EXPECT_NE(error.find(c.shown), std::string::npos) << c.paths[0] << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
  }
}

// The refusals reach the command line: one line naming the path, exit code 1, nothing left beside the
// output. A backslash is refused by the directory listing itself, a device name by the name rules.
TEST(LfpackEntryNames, CreateRefusesWithOneLineAndLeavesNothing) {
  struct Case {
    const char* file;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"sub\\b.txt", "backslash", "\"sub\\\\b.txt\""},
      {"NUL .txt", "Windows opens as a device", "\"NUL .txt\""},
  };
  for (const Case& c : cases) {
    ScratchDir src;
    ScratchDir out;
    src.Write("setupui.exe", "MZ");
    src.Write(c.file, "content");
    const lfrun::Result r = Lfpack({"create", out / "p.lfpk", src.Path().string()});
    EXPECT_EQ(r.code, 1) << c.file;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << c.file << ": " << r.err;
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << c.file << ": " << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_TRUE(out.Names().empty()) << c.file;
  }
}

TEST(LfpackEntryNames, CreateAcceptsNamesWindowsKeepsApart) {
  // Distinct under Windows' upper-casing (U+00DF has no one-letter upper case); a leading dot or space
  // is kept by Windows; CONIN$ and COM0 are no device names, nor are a device name with more after it
  // before the extension, COM with a superscript other than 1 to 3 (U+2074) or two of them;
  // folders differ by more than case.
  ScratchDir src;
  ScratchDir out;
  for (const char* file :
       {"setupui.exe",
        "stra\xC3\x9F"
        "e.txt",
        "STRASSE.txt", ".config", " lead", "CONIN$", "COM0", "NULL.txt", "CON_ .txt", "LPT10", "COM\xE2\x81\xB4.txt",
        "COM\xC2\xB9\xC2\xB9", "a.b.c", "\xE4\xB8\xAD\xE6\x96\x87/\xE6\x96\x87.txt", "x/Y/z", "x/y2/z"}) {
    src.Write(file, file);
  }
  const lfrun::Result r = Lfpack({"create", out / "p.lfpk", src.Path().string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(out.Names(), std::vector<std::string>{"p.lfpk"});
}

TEST(LfpackEntryNames, UpperCaseFollowsUnicodeSimpleMappingInTheBasicPlane) {
  struct Case {
    char16_t unit;
    char16_t upper;
  };
  const Case cases[] = {
      {u'a', u'A'},
      {u'z', u'Z'},
      {u'A', u'A'},
      {u'0', u'0'},
      {u'\u00E9', u'\u00C9'},
      {u'\u00FF', u'\u0178'},
      {u'\u00DF', u'\u00DF'},
      {u'\u03C9', u'\u03A9'},
      {u'\u0430', u'\u0410'},
      {u'\u1F80', u'\u1F88'},
      {u'\u01C6', u'\u01C4'},
      {u'\u01C5', u'\u01C4'},
      {u'\uFF41', u'\uFF21'},
      {u'\u4E2D', u'\u4E2D'},
      {char16_t{0xD83D}, char16_t{0xD83D}},
      {char16_t{0xDE00}, char16_t{0xDE00}},  // surrogates stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(lfpack::UpperCaseUnit(c.unit)), static_cast<int>(c.upper))
        << std::hex << static_cast<int>(c.unit);
  }
}

TEST(LfpackEntryNames, PackagePathsAreJudgedWithBothSeparators) {
  struct Case {
    std::vector<std::string> paths;
    bool ok;
  };
  const Case cases[] = {
      {{"a/b", "a\\c"}, true},   // one folder a, spelled the same
      {{"a/b", "A\\c"}, false},  // the folder a twice, in two spellings
      {{"a/b", "a\\b"}, false},  // one file
      {{"setupui.exe", "setupui.exe"}, false},
      {{"x", "x/y"}, false},
      {{"x/y", "x"}, false},
      {{"dir/file", "dir2/file"}, true},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(lfpack::CheckEntryNames(c.paths, error), c.ok) << c.paths[0] << " " << c.paths[1] << ": " << error;
  }
}

}  // namespace
