// The signing command's template: split once by the rules Windows programs use for their command lines
// (on the Windows build the system's own CommandLineToArgvW splits it), its placeholders filled once,
// the templates refused as usage errors, and the lines of a command's error output a refusal shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/signing/sign_command.h"

namespace {

using lfpack::FillSignTemplate;
using lfpack::ParseSignTemplate;
using lfpack::SignTemplate;
using Args = std::vector<std::string>;

// A file name with a space, Chinese text and a backslash before where a quote would go.
const std::string kFile = "C:\\Users\\李 雷\\签名 目录\\Setup 安装.exe";
// The space in the file name matters: filled into an unquoted {out}, this path must still be one
// argument. It differs from kFile in directory and slashes, so a mix-up of the two placeholders
// shows in the comparison.
const std::string kOut = "/tmp/lfpack-sign-1-0/0/out/Setup 安装.exe";

// One template with the exact argument list it must give and whether it asks for a separate output
// file.
struct SplitCase {
  const char* what;
  const char* text;
  Args arguments;  // after FillSignTemplate with kFile and kOut
  // True only for the templates that contain {out}; it is checked on the parsed template, not on
  // the filled arguments.
  bool usesOut;
};

// Splitting comes before filling, so the blanks and backslashes in kFile are never read as
// separators or escapes. The rule for backslashes in numbers: three before a quote, as in the
// "2n+1" case, are n = 1, so one backslash and a literal quote remain, while two before the
// closing quote leave one backslash and end the quoted part.
TEST(SignTemplate, SplitsOnceAndFillsThePlaceholders) {
  // In the case of a placeholder cut by another, only the inner {file} is filled. The pieces left
  // around it stay literal, and placeholders match by exact spelling, so {files} and {FILE} pass
  // through. %P% also comes out unexpanded.
  const SplitCase cases[] = {
      {"signtool form",
       "signtool sign /fd sha256 /tr http://timestamp.example.com /td sha256 /f signing.pfx /p %P% {file}",
       {"signtool", "sign", "/fd", "sha256", "/tr", "http://timestamp.example.com", "/td", "sha256", "/f",
        "signing.pfx", "/p", "%P%", kFile},
       false},
      {"osslsigncode form with {out}",
       "osslsigncode sign -pkcs12 a.p12 -pass \"pass word\" -in {file} -out {out}",
       {"osslsigncode", "sign", "-pkcs12", "a.p12", "-pass", "pass word", "-in", kFile, "-out", kOut},
       true},
      {"{file} inside an argument",
       "signer /f:{file} --in={file}.bak",
       {"signer", "/f:" + kFile, "--in=" + kFile + ".bak"},
       false},
      {"a quoted program with spaces and backslashes",
       "\"C:\\Program Files (x86)\\Windows Kits\\10\\bin\\signtool.exe\" sign {file}",
       {"C:\\Program Files (x86)\\Windows Kits\\10\\bin\\signtool.exe", "sign", kFile},
       false},
      {"quotes around a placeholder", "tool \"{file}\"", {"tool", kFile}, false},
      {"escaped quotes", "tool \\\"quoted\\\" {file}", {"tool", "\"quoted\"", kFile}, false},
      {"backslashes not before a quote are literal", "tool a\\\\b\\c {file}", {"tool", "a\\\\b\\c", kFile}, false},
      {"2n backslashes before a closing quote are n",
       "tool \"C:\\dir\\\\\" {file}",
       {"tool", "C:\\dir\\", kFile},
       false},
      {"2n+1 backslashes before a quote: n and a quote", "tool a\\\\\\\"b {file}", {"tool", "a\\\"b", kFile}, false},
      {"an empty argument", "tool \"\" {file}", {"tool", "", kFile}, false},
      {"Chinese arguments, one quoted with a space",
       "工具 卢门 \"福德 安装\" {file}",
       {"工具", "卢门", "福德 安装", kFile},
       false},
      {"tabs and repeated blanks", "  tool\t\t-a   {file}  ", {"tool", "-a", kFile}, false},
      {"a placeholder twice in one argument", "tool {file}{file}", {"tool", kFile + kFile}, false},
      {"a placeholder cut by another", "tool {fi{file}le}", {"tool", "{fi" + kFile + "le}"}, false},
      {"{out} alone", "tool --write {out}", {"tool", "--write", kOut}, true},
      {"other braces stay", "tool {files} {FILE} {file}", {"tool", "{files}", "{FILE}", kFile}, false},
  };
  for (const SplitCase& c : cases) {
    SignTemplate t;
    std::string error;
    // A failed parse ends the test here, since a fill of that template would say nothing; the
    // checks below let the later cases run.
    ASSERT_TRUE(ParseSignTemplate(c.text, t, error)) << c.what << ": " << error;
    // Comparing whole vectors checks the count and the order too, so a dropped "" or an extra
    // argument from trailing blanks fails.
    EXPECT_EQ(FillSignTemplate(t, kFile, kOut), c.arguments) << c.what;
    EXPECT_EQ(t.usesOut, c.usesOut) << c.what;
  }
}

// Each replacement holds the other placeholder's text, so filling by two passes fails in either
// order. With {file} first, "a{out}b" would turn into "ac{file}db" in the second pass.
TEST(SignTemplate, APlaceholderInAReplacementStaysAsItIs) {
  SignTemplate t;
  std::string error;
  ASSERT_TRUE(ParseSignTemplate("tool -in {file} -out {out}", t, error)) << error;
  // The parentheses around Args keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(FillSignTemplate(t, "a{out}b", "c{file}d"), (Args{"tool", "-in", "a{out}b", "-out", "c{file}d"}));
}

// Each template is refused for a reason of its own: nothing but blanks, no placeholder in the
// right case, a placeholder anywhere in the program's argument (quoted or as a part of a path), an
// empty program name, or bytes that are not UTF-8.
TEST(SignTemplate, RefusesTemplatesThatCannotSign) {
  const struct {
    const char* text;
    // A fragment of the expected error, enough to tell one reason from another while the rest of
    // the wording stays free.
    const char* message;
  } cases[] = {
      {"", "empty"},
      {"  \t ", "empty"},
      {"signtool sign /f signing.pfx Setup.exe", "neither {file}"},
      {"signtool sign {File}", "neither {file}"},
      {"{file} sign", "program cannot be"},
      {"\"{out}\" x {file}", "program cannot be"},
      {"C:\\tools\\{file}.exe {file}", "program cannot be"},
      {"\"\" {file}", "names no program"},
      {"tool \xFF {file}", "not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SignTemplate t;
    std::string error;
    EXPECT_FALSE(ParseSignTemplate(c.text, t, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
  }
}

// Blank lines and lines of spaces are dropped before the count. If they counted, the last two of
// the first text would be the line of spaces and "three". The carriage return goes too, and no
// newline ends the result.
TEST(SignTemplate, ShowsTheLastLinesOfErrorOutput) {
  EXPECT_EQ(lfpack::LastLines("one\r\ntwo\n\n  \nthree\n", 2), "two\nthree");
  // Asking for more lines than there are gives them all.
  EXPECT_EQ(lfpack::LastLines("a\nb", 10), "a\nb");
  EXPECT_EQ(lfpack::LastLines("", 10), "");
  // Control characters cannot move the cursor or clear the screen of whoever reads the refusal.
  EXPECT_EQ(lfpack::LastLines("bad\x1b[2J\x07 text\tok", 1), "bad?[2J? text\tok");
}

}  // namespace
