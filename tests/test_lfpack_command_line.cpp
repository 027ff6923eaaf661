// How lfpack talks on its command line: the help words and their output, the version, options given as
// `--name=value`, the numbers options take, files and folders taken and shown as given, command-line errors
// that say how to fix them, the closing summary line, the listing's refusals before any encoding, and what
// it tells about an executable that is no stub.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/lfpack_run.h"
#include "tests/small_executable.h"
#include "tools/lfpack/command_line.h"
#include "tools/lfpack/options.h"
#include "tools/platform/paths.h"

namespace {

namespace fs = std::filesystem;
using lfrun::Lfpack;
using lfrun::ScratchDir;

// The iterator range keeps zero bytes, which a conversion through a C string would cut off at.
std::string Text(const smallexe::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A stub (STAGE, a manifest and a version record) and a payload of two files in `dir`.
struct Scene {
  ScratchDir dir;
  // The payload has setupui.exe at its top level, which `setup` demands, and a second file in a
  // subfolder. Tests add their outputs to `dir`, beside the payload and not in it, since an output
  // inside the packed folder is refused.
  Scene() {
    dir.Write("stub.exe", Text(smallexe::MakeImage(smallexe::SmallTable())));
    dir.Write("payload/setupui.exe", "the setup's user interface");
    dir.Write("payload/data/readme.txt", "read me, read me, read me, read me");
  }
  std::string Stub() const { return dir / "stub.exe"; }
  std::string From() const { return dir / "payload"; }
};

// The lengths of the two payload texts written by Scene. ExpectSummary compares against this sum,
// so a changed text needs a changed number here.
constexpr size_t kPayloadBytes = 26 + 34;

TEST(LfpackHelp, HelpWordsPrintTheUsageOnStandardOutput) {
  // A call without arguments is an error, so its usage goes to standard error with code 2. The
  // same text is then the expectation for the help words, which succeed and print to standard
  // output.
  const lfrun::Result none = Lfpack({});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err.rfind("usage: lfpack create OUT.lfpk DIR", 0), 0u) << none.err;
  for (const char* word : {"--help", "-h", "help"}) {
    const lfrun::Result help = Lfpack({word});
    EXPECT_EQ(help.code, 0) << word;
    EXPECT_EQ(help.err, "") << word;
    EXPECT_EQ(help.out, none.err) << word;
  }
}

TEST(LfpackHelp, EachCommandsHelpListsItsOptionsWithRangesAndDefaults) {
  // These options belong to both commands that encode, `create` and `setup`, and are added to the
  // expected texts of those two only.
  const std::vector<std::string> packing = {"--preset N",  "--extreme",           "--dict-prop N",
                                            "--threads N", "--memory-limit SIZE", "--quiet"};
  const struct {
    const char* command;
    std::vector<std::string> texts;
  } cases[] = {
      {"create",
       {"usage: lfpack create OUT.lfpk DIR", "0 to 9 (default 6)", "0 to 40 (default 22", "1 to 256", "--preset=9"}},
      {"list", {"usage: lfpack list FILE"}},
      {"extract", {"usage: lfpack extract FILE DIR [--no-verify]", "--no-verify"}},
      {"verify", {"usage: lfpack verify FILE"}},
      {"setup",
       {"usage: lfpack setup OUT.exe --stub STUB.exe (--from DIR | --package PKG.lfpk)", "--stub STUB.exe",
        "--from DIR", "--package PKG.lfpk", "--icon FILE.ico", "--version A.B.C.D", "--product-version TEXT",
        "--product-name TEXT", "--company TEXT", "--description TEXT", "--copyright TEXT", "--original-filename NAME",
        "--sign-command TEMPLATE", "--sign-payload", "--sign-timeout SECONDS", "1 to 86400 (default 300)",
        "0 to 9 (default 6)", "0 to 40 (default 22", "1 to 256"}},
  };
  for (const auto& c : cases) {
    const lfrun::Result help = Lfpack({"help", c.command});
    EXPECT_EQ(help.code, 0) << c.command;
    EXPECT_EQ(help.err, "") << c.command;
    // The cases are const, so the list is copied before the shared options are added.
    std::vector<std::string> texts = c.texts;
    if (std::string(c.command) == "create" || std::string(c.command) == "setup") {
      texts.insert(texts.end(), packing.begin(), packing.end());
    }
    for (const std::string& text : texts) {
      EXPECT_NE(help.out.find(text), std::string::npos) << c.command << ": " << text << " in\n" << help.out;
    }
    // The same help after the command word, and in the middle of a command line.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {c.command, "--help"}, {c.command, "-h"}, {c.command, "out", "--quiet", "--help"}}) {
      // Help wins over an incomplete command line: `create out --quiet --help` lacks its folder
      // and still prints the help with code 0.
      const lfrun::Result again = Lfpack(args);
      EXPECT_EQ(again.code, 0) << c.command;
      EXPECT_EQ(again.out, help.out) << c.command;
    }
  }
  const lfrun::Result unknown = Lfpack({"help", "pack"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err.rfind("lfpack: no command pack\n", 0), 0u) << unknown.err;
}

// Every option that the help of `lfpack setup` shows is one its parser takes, in both forms.
TEST(LfpackHelp, EveryOptionOfTheHelpIsTakenAfterASpaceOrAnEquals) {
  // Turns the placeholder shown in the help into a value of that form. "1" lies within the range
  // of each numeric option; placeholders not named here get "x".
  const auto sample = [](const std::string& value) -> std::string {
    if (value == "N" || value == "SECONDS") return "1";
    if (value == "SIZE") return "1MiB";
    if (value == "A.B.C.D") return "1.2.3.4";
    if (value == "TEMPLATE") return "tool {file}";
    return "x";
  };
  const std::vector<lfpack::OptionHelp> options = lfpack::SetupOptionHelp();
  // Without a lower bound, an empty or shortened table would let the loop pass with little or
  // nothing tested.
  ASSERT_GE(options.size(), 20u);
  for (const lfpack::OptionHelp& option : options) {
    // The base is already a complete command line and the option under test is put at its end, so
    // --stub, --from and --sign-command occur twice when their turn comes.
    std::vector<std::string> spaced = {"out.exe", "--stub", "s.exe", "--from", "d", "--sign-command", "t {file}"};
    std::vector<std::string> joined = spaced;
    spaced.push_back(option.name);
    // An option without a placeholder is a switch and is added bare, so for switches both command
    // lines are the same.
    joined.push_back(option.name + (option.value.empty() ? "" : "=" + sample(option.value)));
    if (!option.value.empty()) {
      spaced.push_back(sample(option.value));
    }
    lfpack::SetupOptions a;
    lfpack::SetupOptions b;
    std::string errorA;
    std::string errorB;
    const bool okA = lfpack::ParseSetupArguments(spaced, a, errorA);
    const bool okB = lfpack::ParseSetupArguments(joined, b, errorB);
    // Success is not required, because an option may clash with the base, as --package does with
    // --from. What counts is that the option is known and that both forms give the same result and
    // the same error; the equality of the errors extends this check to the joined form.
    EXPECT_EQ(errorA.find("unknown"), std::string::npos) << option.name << ": " << errorA;
    EXPECT_EQ(okA, okB) << option.name;
    EXPECT_EQ(errorA, errorB) << option.name;
    EXPECT_TRUE(a.stub == b.stub && a.from == b.from && a.package == b.package && a.icon == b.icon) << option.name;
    EXPECT_TRUE(a.version.strings == b.version.strings) << option.name;
  }
}

TEST(LfpackVersion, PrintsTheProjectsVersionAndTheSdkRelease) {
  // A leading --version decides alone; a command word after it changes nothing.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"--version", "setup"}}) {
    const lfrun::Result run = Lfpack(args);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "lfpack (Lumenfold) " LF_TEST_PROJECT_VERSION "\nencodes with the LZMA SDK " LF_TEST_SDK_RELEASE "\n");
  }
  // After `setup`, --version is the setup's own version numbers.
  lfpack::SetupOptions o;
  std::string error;
  // Here the same word is an ordinary option with a value of four parts, parsed into numbers.
  ASSERT_TRUE(
      lfpack::ParseSetupArguments({"out.exe", "--stub", "s", "--package", "p", "--version", "2.1.0.3"}, o, error))
      << error;
  EXPECT_TRUE(o.version.setNumbers);
  // Index 3 is the last part of 2.1.0.3.
  EXPECT_EQ(o.version.numbers[3], 3);
}

// Folder names for the scenes of the path tests: spaces and other scripts in every build, and where a
// path is its bytes (POSIX) bytes that are not UTF-8 too.
std::vector<std::string> UnusualFolderNames() {
  // The name mixes UTF-8 sequences of two, three and four bytes with spaces.
  std::vector<std::string> names = {"\xE5\xAE\x89\xE8\xA3\x85 folder \xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xA6"};
  // Where paths are made of wide characters, bytes that are no UTF-8 have no path to become, so
  // this name is added only for char paths. 0xFF and 0xFE never occur in UTF-8, and C0 AF is an
  // overlong form of '/', which must not turn into a separator.
  if constexpr (std::is_same_v<fs::path::value_type, char>) {
    names.push_back("bytes \xFF\xFE\xC0\xAF not UTF-8");
  }
  return names;
}

// Every file and folder of both commands becomes the path of the very text given, in either form of the
// option.
TEST(LfpackOptions, FilesAndFoldersBecomePathsOfTheTextGiven) {
  std::vector<std::string> texts = UnusualFolderNames();
  // Texts that careless handling would change: backslashes, a leading space, a trailing dot and
  // space, and an equals sign. With the last, `--stub=stub x=y` must be split at the first '='
  // only.
  texts.insert(texts.end(), {"plain.exe", "dir with spaces/a b.exe", "back\\slash\\x.exe", " lead", "trail. ", "x=y"});
  for (const std::string& text : texts) {
    for (const bool joined : {false, true}) {
      // Gives one argument or two, depending on the form under test, so the same checks run for
      // both.
      const auto option = [&](const std::string& name, const std::string& value) {
        return joined ? std::vector<std::string>{name + "=" + value} : std::vector<std::string>{name, value};
      };
      // Each value starts with the name of its field, so a value stored in the wrong field would
      // not compare equal.
      std::vector<std::string> args = {"out " + text};
      for (const auto& [name, value] : {std::pair<std::string, std::string>{"--stub", "stub " + text},
                                        {"--from", "from " + text},
                                        {"--icon", "icon " + text}}) {
        const std::vector<std::string> given = option(name, value);
        args.insert(args.end(), given.begin(), given.end());
      }
      lfpack::SetupOptions o;
      std::string error;
      ASSERT_TRUE(lfpack::ParseSetupArguments(args, o, error)) << text << ": " << error;
      // Pointers to the fields let one loop compare them all after the parse.
      const std::pair<const fs::path*, std::string> fields[] = {
          {&o.out, "out " + text}, {&o.stub, "stub " + text}, {&o.from, "from " + text}, {&o.icon, "icon " + text}};
      for (const auto& [field, expected] : fields) {
        // Two checks: the field is the path of the text, and turning it back into text loses
        // nothing.
        EXPECT_TRUE(*field == PathFromUtf8(expected)) << expected;
        EXPECT_EQ(Utf8FromPath(*field), expected);
      }
      EXPECT_TRUE(o.package.empty()) << text;

      // --package needs a parse of its own because it is given in place of --from; each parse also
      // checks that the field of the other stays empty.
      std::vector<std::string> packaged = {"out.exe", "--stub", "s.exe"};
      const std::vector<std::string> package = option("--package", "package " + text);
      packaged.insert(packaged.end(), package.begin(), package.end());
      lfpack::SetupOptions p;
      ASSERT_TRUE(lfpack::ParseSetupArguments(packaged, p, error)) << text << ": " << error;
      EXPECT_EQ(Utf8FromPath(p.package), "package " + text);
      EXPECT_TRUE(p.from.empty()) << text;
    }
    lfpack::CreateOptions c;
    std::string error;
    // `create` takes its two paths by position, output first and folder second, with the option
    // after them.
    ASSERT_TRUE(lfpack::ParseCreateArguments({"out " + text, "dir " + text, "--preset=1"}, c, error)) << error;
    EXPECT_EQ(Utf8FromPath(c.out), "out " + text);
    EXPECT_EQ(Utf8FromPath(c.dir), "dir " + text);
    EXPECT_TRUE(c.dir == PathFromUtf8("dir " + text)) << text;
    EXPECT_EQ(c.pack.preset, 1u);
  }
}

// Messages name the files and folders with the text the command line gave, byte for byte, whatever the
// text holds.
TEST(LfpackOptions, FilesAndFoldersAreShownAsGiven) {
  const std::string notAStub = "; it is not a Lumenfold stub: --stub takes LumenfoldSetup.exe from the kit\n";
  const std::string noSetupUi = " has no setupui.exe at its top level; the setup starts it after extraction\n";
  for (const std::string& folder : UnusualFolderNames()) {
    // The folder name may hold bytes that are no UTF-8, so it is printed in the escaped form of
    // PrintToString.
    SCOPED_TRACE(testing::PrintToString(folder));
    ScratchDir dir;
    // Each file serves a case below: a good stub, an executable without resources, a file that is
    // no icon, a payload that `setup` accepts, one without setupui.exe, and a folder standing
    // where an output file is expected.
    dir.Write(folder + "/stub.exe", Text(smallexe::MakeImage(smallexe::SmallTable())));
    dir.Write(folder + "/other.exe", Text(smallexe::MakeImage({})));
    dir.Write(folder + "/bad.ico", "not an icon");
    dir.Write(folder + "/payload/setupui.exe", "the setup's user interface");
    dir.Write(folder + "/bare/readme.txt", "no setupui.exe here");
    dir.Write(folder + "/a folder/x.txt", "x");
    // Builds the path under the unusual folder and turns it back into text. The same text goes on
    // the command line and into the expected message, so one changed byte makes the comparison
    // fail.
    const auto at = [&](const std::string& relative) {
      return Utf8FromPath(dir.Path() / PathFromUtf8(folder + "/" + relative));
    };
    // `create` packs a folder without setupui.exe; only `setup` insists on that file. This package
    // serves the --package cases below.
    ASSERT_EQ(Lfpack({"create", at("bare.lfpk"), at("bare")}).code, 0);
    const std::string stub = at("stub.exe");
    const std::string from = at("payload");
    const std::string out = at("Setup.exe");
    // The whole error text is compared, which also fixes the order of the checks: bad.ico is no
    // icon and bare.lfpk lacks setupui.exe, yet when either is also the output, the clash of files
    // is what gets reported.
    const struct {
      std::vector<std::string> args;
      std::string err;
    } cases[] = {
        {{"setup", out, "--stub", stub, "--from", at("missing")}, "--from " + at("missing") + " is not a directory\n"},
        {{"setup", stub, "--stub", stub, "--from", from}, "the output file " + stub + " is the stub itself\n"},
        {{"setup", at("bad.ico"), "--stub", stub, "--from", from, "--icon", at("bad.ico")},
         "the output file " + at("bad.ico") + " is the same file as --icon " + at("bad.ico") + "\n"},
        {{"setup", at("bare.lfpk"), "--stub", stub, "--package", at("bare.lfpk")},
         "the output file " + at("bare.lfpk") + " is the same file as --package " + at("bare.lfpk") + "\n"},
        {{"setup", at("payload/Setup.exe"), "--stub", stub, "--from", from},
         "the output file " + at("payload/Setup.exe") + " lies inside the payload directory " + from + "\n"},
        {{"setup", at("a folder"), "--stub", stub, "--from", from},
         "the output path " + at("a folder") + " is a directory\n"},
        {{"setup", out, "--stub", at("other.exe"), "--from", from},
         "the stub " + at("other.exe") + " has no STAGE resource" + notAStub},
        {{"setup", out, "--stub", stub, "--from", at("bare")}, "the package packed from " + at("bare") + noSetupUi},
        {{"setup", out, "--stub", stub, "--package", at("bare.lfpk")}, "the package " + at("bare.lfpk") + noSetupUi},
    };
    for (const auto& c : cases) {
      const lfrun::Result run = Lfpack(c.args);
      EXPECT_EQ(run.code, 1) << c.err;
      EXPECT_EQ(run.err, "lfpack setup: " + c.err);
    }
    // Refusals whose end is the system's or the reader's own text.
    const struct {
      std::vector<std::string> args;
      std::string start;
    } starts[] = {
        {{"setup", out, "--stub", at("missing.exe"), "--from", from},
         "lfpack setup: cannot read " + at("missing.exe") + ": "},
        {{"setup", out, "--stub", stub, "--from", from, "--icon", at("bad.ico")},
         "lfpack setup: " + at("bad.ico") + ": "},
        {{"create", at("payload/p.lfpk"), from},
         "lfpack: the output file " + at("payload/p.lfpk") + " lies inside the directory " + from + " it packs\n"},
    };
    for (const auto& c : starts) {
      const lfrun::Result run = Lfpack(c.args);
      // Only failure is required here, not a particular code, because the cases belong to two
      // commands and fail at different stages.
      EXPECT_NE(run.code, 0) << c.start;
      EXPECT_EQ(run.err.rfind(c.start, 0), 0u) << run.err;
    }
    // What was written is named in the closing lines.
    const lfrun::Result made = Lfpack({"setup", out, "--stub", stub, "--from", from});
    ASSERT_EQ(made.code, 0) << made.err;
    // Only the start is compared, since sizes and time follow.
    EXPECT_EQ(made.err.rfind("lfpack setup: wrote " + out + ": ", 0), 0u) << made.err;
    const lfrun::Result created = Lfpack({"create", at("p.lfpk"), from});
    ASSERT_EQ(created.code, 0) << created.err;
    EXPECT_EQ(created.err.rfind("lfpack: wrote " + at("p.lfpk") + ": ", 0), 0u) << created.err;
  }
}

TEST(LfpackOptions, AValueAfterAnEqualsGivesTheSameBytes) {
  Scene s;
  // The two outputs have different names and must still be equal, so the package may not depend on
  // the name it is written to.
  const lfrun::Result spaced = Lfpack({"create", s.dir / "a.lfpk", s.From(), "--preset", "1", "--dict-prop", "18"});
  const lfrun::Result joined = Lfpack({"create", s.dir / "b.lfpk", s.From(), "--preset=1", "--dict-prop=18"});
  ASSERT_EQ(spaced.code, 0) << spaced.err;
  ASSERT_EQ(joined.code, 0) << joined.err;
  EXPECT_EQ(lfrun::ReadText(s.dir / "a.lfpk"), lfrun::ReadText(s.dir / "b.lfpk"));
  // A check on the check: if the value after the equals sign were ignored, all three packages
  // would be equal. The property is stored in the package, so 20 instead of 18 changes the file
  // even though the payload fits both dictionaries.
  const lfrun::Result other = Lfpack({"create", s.dir / "c.lfpk", s.From(), "--preset=1", "--dict-prop=20"});
  ASSERT_EQ(other.code, 0) << other.err;
  EXPECT_NE(lfrun::ReadText(s.dir / "c.lfpk"), lfrun::ReadText(s.dir / "a.lfpk")) << "--dict-prop=20 taken";

  // In the second run --stub and --from use the joined form too, so paths as well as numbers are
  // covered.
  const lfrun::Result setupSpaced =
      Lfpack({"setup", s.dir / "a.exe", "--stub", s.Stub(), "--from", s.From(), "--preset", "0", "--threads", "1"});
  const lfrun::Result setupJoined =
      Lfpack({"setup", s.dir / "b.exe", "--stub=" + s.Stub(), "--from=" + s.From(), "--preset=0", "--threads=1"});
  ASSERT_EQ(setupSpaced.code, 0) << setupSpaced.err;
  ASSERT_EQ(setupJoined.code, 0) << setupJoined.err;
  EXPECT_EQ(lfrun::ReadText(s.dir / "a.exe"), lfrun::ReadText(s.dir / "b.exe"));
}

TEST(LfpackOptions, CommandLineErrorsSayHowToFix) {
  Scene s;
  const std::string out = s.dir / "Setup.exe";
  const std::vector<std::string> setup = {"setup", out, "--stub", s.Stub()};
  const std::vector<std::string> create = {"create", out, s.From()};
  // The head is taken by value, so the shared `setup` and `create` beginnings stay unchanged from
  // case to case.
  const auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // A near miss such as --compnay gets a suggestion, while --colour resembles no option closely
  // enough and gets a pointer to the help. In the case with `--stub=X` the missing value is
  // reported and not the stub, so the arguments are judged before the stub is opened.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {with(setup, {"--form", s.From()}), "lfpack setup: unknown option --form (did you mean --from?)\n"},
      {with(setup, {"--from", s.From(), "--compnay", "X"}),
       "lfpack setup: unknown option --compnay (did you mean --company?)\n"},
      {with(setup, {"--from", s.From(), "--colour", "X"}),
       "lfpack setup: unknown option --colour; lfpack help setup lists the options\n"},
      {{"setup", out, "--stub=X", "--from"},
       "lfpack setup: option --from lacks its value: --from DIR (or --from=DIR)\n"},
      {with(setup, {"--from", s.From(), "--preset", "12"}),
       "lfpack setup: --preset must be a number from 0 to 9, not \"12\"\n"},
      {with(setup, {"--from", s.From(), "--dict-prop=41"}),
       "lfpack setup: --dict-prop must be a number from 0 to 40, not \"41\"\n"},
      {with(setup, {"--from", s.From(), "--sign-payload=yes"}), "lfpack setup: option --sign-payload takes no value\n"},
      {with(setup, {"--from", s.From(), "stray"}),
       "lfpack setup: unexpected argument \"stray\" where an option belongs\n"},
      {with(create, {"--preset", "12"}), "lfpack: --preset must be a number from 0 to 9, not \"12\"\n"},
      {with(create, {"--prest", "1"}), "lfpack: unknown option --prest (did you mean --preset?)\n"},
      {with(create, {"--quiet=1"}), "lfpack: option --quiet takes no value\n"},
      {with(create, {"--threads"}), "lfpack: option --threads lacks its value: --threads N (or --threads=N)\n"},
      {{"create", out},
       "lfpack create: give the package to write and the folder to pack: lfpack create OUT.lfpk DIR "
       "[options]\n"},
  };
  for (const auto& c : cases) {
    const lfrun::Result run = Lfpack(c.args);
    // Each of these is a mistake in the command line itself, hence code 2, and the output must not
    // have been created.
    EXPECT_EQ(run.code, 2) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(fs::exists(out)) << c.err;
  }
  // The usage follows the message here, so only the start is compared.
  const lfrun::Result command = Lfpack({"stup", out});
  EXPECT_EQ(command.code, 2);
  EXPECT_EQ(command.err.rfind("lfpack: unknown command stup (did you mean setup?)\nusage: ", 0), 0u) << command.err;
}

// "PREFIX wrote PATH: N bytes, E entries, P payload bytes (R %), [MORE, ]S s" with the numbers checked.
void ExpectSummary(const std::string& err, const std::string& prefix, const std::string& path, const std::string& more,
                   size_t packageBytes) {
  // The pattern must match the whole error text, and a dot matches no newline, so it also proves
  // that the summary is a single line. `more` goes into the pattern as it is and must hold no
  // characters special to a regular expression.
  const std::regex line("(.*)wrote (.*): ([0-9]+) bytes, ([0-9]+) entries, ([0-9]+) payload bytes \\(([0-9.]+) %\\), " +
                        more + "[0-9]+\\.[0-9] s\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(err, m, line)) << err;
  EXPECT_EQ(m[1].str(), prefix);
  EXPECT_EQ(m[2].str(), path);
  // The first number is the size of the file written, which for `setup` is the executable. The
  // ratio below uses the size of the package instead, so the two are passed separately.
  EXPECT_EQ(std::stoull(m[3].str()), fs::file_size(path));
  EXPECT_EQ(m[4].str(), "2");
  EXPECT_EQ(std::stoull(m[5].str()), kPayloadBytes);
  char ratio[32];
  // The ratio can exceed 100, and here it does: header and index alone take 28 + 2 * 20 + 11 + 15
  // = 94 bytes against 60 of payload. A package of 150 bytes, for example, would read 250.0.
  std::snprintf(ratio, sizeof(ratio), "%.1f", 100.0 * static_cast<double>(packageBytes) / kPayloadBytes);
  EXPECT_EQ(m[6].str(), ratio);
}

TEST(LfpackSummary, CreateAndSetupEndWithOneLineUnlessQuiet) {
  Scene s;
  const std::string package = s.dir / "p.lfpk";
  const lfrun::Result created = Lfpack({"create", package, s.From()});
  ASSERT_EQ(created.code, 0) << created.err;
  ExpectSummary(created.err, "lfpack: ", package, "", fs::file_size(package));

  const std::string setup = s.dir / "Setup.exe";
  // Both sources of the payload are held to the size of the package made above, so packing from
  // the folder must give a package as large as the one `create` wrote.
  for (const std::vector<std::string>& payload :
       std::vector<std::vector<std::string>>{{"--from", s.From()}, {"--package", package}}) {
    std::vector<std::string> args = {"setup", setup, "--stub", s.Stub()};
    args.insert(args.end(), payload.begin(), payload.end());
    // The old output is removed before each run, so that the size read afterwards belongs to the
    // file this run wrote.
    fs::remove(setup);
    const lfrun::Result made = Lfpack(args);
    ASSERT_EQ(made.code, 0) << made.err;
    ExpectSummary(made.err, "lfpack setup: ", setup, "signed 0 files, no certificate table, ", fs::file_size(package));
    fs::remove(setup);
    // The same arguments plus --quiet must succeed without a word on standard error.
    args.push_back("--quiet");
    const lfrun::Result quiet = Lfpack(args);
    ASSERT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
  }
  const lfrun::Result quiet = Lfpack({"create", s.dir / "q.lfpk", s.From(), "--quiet"});
  ASSERT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
}

// What the listing of --from alone decides is refused before the encoder starts: the encoder's notice of
// a lowered thread count (told when encoding begins) never appears.
TEST(LfpackSetupChecks, TheListingIsJudgedBeforeAnyEncoding) {
  // In the second case setupui.exe exists only as the parent folder of inner.txt. In the third the
  // spelling differs in case from stage.lfpk, and the message must repeat it as it is on disk.
  const struct {
    std::vector<std::string> files;
    const char* text;
  } cases[] = {
      {{"app.exe", "data/a.txt"}, "has no setupui.exe at its top level"},
      {{"setupui.exe/inner.txt", "a.txt"}, "holds setupui.exe as a folder, not a file"},
      {{"setupui.exe", "Stage.LFPK"}, "a top-level entry Stage.LFPK"},
      {{"setupui.exe", "data/CON.txt"}, "CON.txt"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.Write("stub.exe", Text(smallexe::MakeImage(smallexe::SmallTable())));
    for (const std::string& file : c.files) {
      dir.Write("payload/" + file, std::string(5000, 'x'));
    }
    // A host that cannot hold a name (Windows: CON.txt is the console) has no such payload to pack.
    const fs::path last = fs::path(c.files.back());
    // The folder's own listing is asked for the name, because on Windows a direct query for
    // CON.txt would reach the device and not tell whether such a file exists.
    bool held = false;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.Path() / "payload" / last.parent_path())) {
      held = held || e.path().filename() == last.filename();
    }
    if (!held) {
      continue;
    }
    // Two threads under so low a memory limit force the encoder down to one, which it announces
    // when it starts. That makes the missing notice below evidence that encoding never began.
    const lfrun::Result run = Lfpack({"setup", dir / "Setup.exe", "--stub", dir / "stub.exe", "--from", dir / "payload",
                                      "--threads", "2", "--memory-limit", "1"});
    EXPECT_EQ(run.code, 1) << c.text;
    EXPECT_EQ(run.err.rfind("lfpack setup: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("using 1 thread"), std::string::npos) << "encoded before refusing: " << run.err;
    // Exactly one newline means that the refusal is all that was printed, with no other notice
    // before or after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(LfpackSetupStub, AnExecutableThatIsNoStubIsToldWhatStubToGive) {
  // This image keeps the contents of a good stub and gains only a symbol table, so the table is
  // the sole ground for refusal. The 4 in both offsets skips the PE signature; the fields lie 8
  // and 12 bytes into the COFF header that follows it.
  smallexe::Bytes symbols = smallexe::MakeImage(smallexe::SmallTable());
  smallexe::Put32(symbols, smallexe::kPe + 4 + 8, 0x400);  // PointerToSymbolTable
  smallexe::Put32(symbols, smallexe::kPe + 4 + 12, 1);     // NumberOfSymbols
  const struct {
    smallexe::Bytes image;
    const char* text;
  } cases[] = {
      {symbols, "the executable carries a COFF symbol table (not stripped)"},
      {smallexe::MakeImage({}), "has no STAGE resource"},
  };
  for (const auto& c : cases) {
    Scene s;
    s.dir.Write("other.exe", Text(c.image));
    const lfrun::Result run = Lfpack({"setup", s.dir / "Setup.exe", "--stub", s.dir / "other.exe", "--from", s.From()});
    EXPECT_EQ(run.code, 1);
    // The specific cause and the hint about the right stub are looked for separately, since every
    // refusal of this kind must carry both.
    EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("; it is not a Lumenfold stub: --stub takes LumenfoldSetup.exe from the kit\n"),
              std::string::npos)
        << run.err;
  }
}

}  // namespace
