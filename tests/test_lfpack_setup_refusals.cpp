// What `lfpack setup` refuses so that it never writes a setup that breaks on the user's machine or
// destroys one of its inputs: one line on standard error, exit 1, no output and no temporary file left,
// every input unchanged. The stub is a small hand-made executable with STAGE and an icon group.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/lfpack_run.h"
#include "tests/small_executable.h"
#include "tests/support/package_builder.h"

namespace {

namespace fs = std::filesystem;
using lfrun::Lfpack;
using lfrun::ScratchDir;
using peres::ResourceKey;

// An icon group IDI_APP of one image (number 1) and the image, beside SmallTable's resources.
std::string SmallStub() {
  std::vector<peres::Resource> resources = smallexe::SmallTable();
  std::string group = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, 1, 0};
  resources.push_back(smallexe::Make(ResourceKey::Id(14), ResourceKey::Name(u"IDI_APP"), 0x409, group));
  resources.push_back(smallexe::Make(ResourceKey::Id(3), ResourceKey::Id(1), 0x409, "icon"));
  const smallexe::Bytes image = smallexe::MakeImage(resources);
  return std::string(image.begin(), image.end());
}

// An .ico with one BMP image of 16 x 16.
std::string SmallIcon() {
  std::string image = {40, 0, 0, 0};
  image.resize(40 + 16 * 16 * 4, '\x22');
  std::string ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
  const uint32_t size = static_cast<uint32_t>(image.size());
  for (uint32_t v : {size, 22u}) {
    for (int i = 0; i < 4; ++i) {
      ico += static_cast<char>(v >> (8 * i));
    }
  }
  return ico + image;
}

std::string Bytes(const lftest::Bytes& b) { return std::string(b.begin(), b.end()); }

// The scene of one run: the stub, an icon, a payload folder and its package in `dir`.
struct Scene {
  ScratchDir dir;
  std::atomic<bool> stop{false};
  std::thread releaser;

  Scene() {
    dir.Write("stub.exe", SmallStub());
    dir.Write("app.ico", SmallIcon());
    dir.Write("payload/setupui.exe", "MZ setup ui");
    dir.Write("payload/data/readme.txt", "read me");
    EXPECT_EQ(Lfpack({"create", dir / "pkg.lfpk", dir / "payload"}).code, 0);
  }
  ~Scene() {
    stop = true;
    if (releaser.joinable()) {
      releaser.join();
    }
  }
  std::string operator/(const std::string& relative) const { return dir / relative; }

  // A link to the scene's file `target`, named after it.
  std::string Link(const std::string& target) const {
    const std::string path = dir / ("link-to-" + target);
    fs::create_symlink(dir / target, path);
    return path;
  }

  // A FIFO `name`. A reader that (wrongly) opens it would wait for a writer for ever: a thread opens it
  // for writing as soon as a reader waits, and closes it again, so such a reader reads an empty file.
  std::string Fifo(const std::string& name) {
    const std::string path = dir / name;
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    releaser = std::thread([this, path] {
      while (!stop) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          close(fd);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    return path;
  }
};

// Every regular file below `root` with its content.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && !e.is_symlink()) {
      files[e.path().lexically_relative(root).string()] = lfrun::ReadText(e.path());
    }
  }
  return files;
}

struct RefusalCase {
  const char* what;
  // Prepares the scene (beyond the common one) and gives the arguments after "setup".
  std::function<std::vector<std::string>(Scene&)> prepare;
  const char* text;
};

// Runs the case and checks its refusal; gives the refusal's line.
std::string ExpectRefused(const RefusalCase& c) {
  Scene scene;
  const std::vector<std::string> tail = c.prepare(scene);
  const auto before = Snapshot(scene.dir.Path());
  std::vector<std::string> args = {"setup"};
  args.insert(args.end(), tail.begin(), tail.end());
  const lfrun::Result r = Lfpack(args);
  EXPECT_EQ(r.code, 1) << c.what << ": " << r.err;
  EXPECT_NE(r.err.find(c.text), std::string::npos) << c.what << ": " << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.what << ", one line: " << r.err;
  EXPECT_EQ(Snapshot(scene.dir.Path()), before) << c.what << ": a file was written or changed";
  return r.err;
}

std::vector<std::string> SetupArgs(Scene& s, const std::string& out, std::vector<std::string> more) {
  std::vector<std::string> args = {out, "--stub", s / "stub.exe"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(LfpackSetupRefusals, OutputThatIsOneOfTheInputs) {
  const RefusalCase cases[] = {
      {"OUT is the icon",
       [](Scene& s) {
         return SetupArgs(s, s / "app.ico", {"--package", s / "pkg.lfpk", "--icon", s / "app.ico"});
       },
       "is the same file as --icon"},
      {"OUT is the package",
       [](Scene& s) {
         return SetupArgs(s, s / "pkg.lfpk", {"--package", s / "pkg.lfpk"});
       },
       "is the same file as --package"},
      {"OUT reaches the package through ..",
       [](Scene& s) {
         return SetupArgs(s, s / "payload/../pkg.lfpk", {"--package", s / "pkg.lfpk"});
       },
       "is the same file as --package"},
      {"OUT is a symbolic link to the package",
       [](Scene& s) {
         fs::create_symlink(s / "pkg.lfpk", s / "link.exe");
         return SetupArgs(s, s / "link.exe", {"--package", s / "pkg.lfpk"});
       },
       "is the same file as --package"},
      {"OUT is a hard link to the icon",
       [](Scene& s) {
         fs::create_hard_link(s / "app.ico", s / "hard.exe");
         return SetupArgs(s, s / "hard.exe", {"--package", s / "pkg.lfpk", "--icon", s / "app.ico"});
       },
       "is the same file as --icon"},
      {"OUT is the stub through ..",
       [](Scene& s) {
         return SetupArgs(s, s / "payload/../stub.exe", {"--package", s / "pkg.lfpk"});
       },
       "is the stub itself"},
  };
  for (const RefusalCase& c : cases) {
    ExpectRefused(c);
  }
}

// The package file with `edit` applied, written as bad.lfpk.
std::vector<std::string> EditedPackage(Scene& s, const std::function<void(std::string&)>& edit) {
  std::string package = lfrun::ReadText(s / "pkg.lfpk");
  edit(package);
  s.dir.Write("bad.lfpk", package);
  return SetupArgs(s, s / "Setup.exe", {"--package", s / "bad.lfpk"});
}

// The package `b` builds, written as built.lfpk.
std::vector<std::string> WrittenPackage(Scene& s, const lftest::PackageBuilder& b) {
  s.dir.Write("built.lfpk", Bytes(b.Build()));
  return SetupArgs(s, s / "Setup.exe", {"--package", s / "built.lfpk"});
}

// A package of stored chunks with the given entries, written as built.lfpk.
std::vector<std::string> BuiltPackage(Scene& s, const std::vector<std::pair<std::string, std::string>>& entries) {
  lftest::PackageBuilder b;
  for (const auto& [path, content] : entries) {
    b.Add(path, content);
  }
  return WrittenPackage(s, b);
}

TEST(LfpackSetupRefusals, PackageThatWouldNotExtract) {
  const RefusalCase cases[] = {
      {"cut in its data", [](Scene& s) { return EditedPackage(s, [](std::string& p) { p.resize(p.size() - 5); }); },
       "does not extract: the package is"},
      {"one byte more", [](Scene& s) { return EditedPackage(s, [](std::string& p) { p += '\0'; }); },
       "does not extract: the package is"},
      {"an entry longer than the data",
       [](Scene& s) {
         // The last record's size (its path is the last thing in the index) grows by one.
         return EditedPackage(s, [](std::string& p) {
           const size_t record = p.find("setupui.exe") - 20;
           p[record + 4] = static_cast<char>(p[record + 4] + 1);
         });
       },
       "the entries need"},
      {"damaged stream",
       [](Scene& s) {
         lftest::PackageBuilder b;
         b.Add("setupui.exe", "MZ");
         b.data = lftest::Bytes{0x01, 0x00, 0x01, 'M', 'Z', 0x07, 0x00};  // control byte 0x07 is not LZMA2's
         return WrittenPackage(s, b);
       },
       "does not extract: the LZMA2 data is damaged"},
      {"dictionary property 41",
       [](Scene& s) {
         lftest::PackageBuilder b;
         b.Add("setupui.exe", "MZ");
         b.dictProp = 41;
         return WrittenPackage(s, b);
       },
       "does not extract: the header's dictionary property is not a valid LZMA2 one"},
  };
  for (const RefusalCase& c : cases) {
    ExpectRefused(c);
  }
}

// The index size the header of `package` announces.
uint32_t IndexSize(const std::string& package) {
  uint32_t size = 0;
  for (int i = 3; i >= 0; --i) {
    size = size << 8 | static_cast<uint8_t>(package[16 + static_cast<size_t>(i)]);
  }
  return size;
}

// What the reader refuses is told in English, from the tools' own table of the reader's refusals: no
// text of the stub's (which are Chinese) reaches lfpack's line.
TEST(LfpackSetupRefusals, PackageTheReaderRefusesIsToldInEnglish) {
  const RefusalCase cases[] = {
      {"wrong magic", [](Scene& s) { return EditedPackage(s, [](std::string& p) { p[3] = 'X'; }); },
       "is refused by the reader: the header does not start with LFPK"},
      {"shorter than a header", [](Scene& s) { return EditedPackage(s, [](std::string& p) { p.resize(27); }); },
       "is refused by the reader: the file is too short to be a package (less than its 28-byte header)"},
      {"format version 2", [](Scene& s) { return EditedPackage(s, [](std::string& p) { p[4] = 2; }); },
       "is refused by the reader: the header gives a format version other than 1"},
      {"more than 500000 entries",
       [](Scene& s) {
         return EditedPackage(s, [](std::string& p) {
           p[8] = '\x21';
           p[9] = '\xA1';
           p[10] = '\x07';
         });
       },
       "is refused by the reader: the header announces more than 500000 entries"},
      {"index cut short",
       [](Scene& s) { return EditedPackage(s, [](std::string& p) { p.resize(28 + IndexSize(p) - 1); }); },
       "is refused by the reader: the index runs past the end of the file"},
      {"index one byte too small for its records",
       [](Scene& s) {
         lftest::PackageBuilder b;
         b.Add("setupui.exe", "MZ");
         b.Add("data.txt", "1");
         b.indexSize = 20 + 11 + 19;  // the second record's fixed part does not fit
         return WrittenPackage(s, b);
       },
       "is refused by the reader: the index is damaged"},
      {"path past the index",
       [](Scene& s) {
         lftest::PackageBuilder b;
         b.Add("setupui.exe", "MZ");
         b.Add("data.txt", "1");
         b.indexSize = 20 + 11 + 20 + 7;
         return WrittenPackage(s, b);
       },
       "is refused by the reader: an entry's path runs past the end of the index"},
      {"path with ..",
       [](Scene& s) {
         return BuiltPackage(s, {{"setupui.exe", "MZ"}, {"data/../x", "1"}});
       },
       "is refused by the reader: path not allowed in a package: \"data/../x\""},
      {"path with a control character",
       [](Scene& s) {
         return BuiltPackage(s, {{"setupui.exe", "MZ"}, {"\x1B[2J/..", "1"}});
       },
       "is refused by the reader: path not allowed in a package: \"\\x1B[2J/..\""},
      {"offsets with a gap",
       [](Scene& s) {
         lftest::PackageBuilder b;
         b.Add("setupui.exe", "MZ");
         b.Add("data.txt", "1");
         b.entries[1].offset = 3;
         return WrittenPackage(s, b);
       },
       "is refused by the reader: an entry's offset is not where the entry before it ends"},
  };
  for (const RefusalCase& c : cases) {
    const std::string err = ExpectRefused(c);
    EXPECT_TRUE(std::all_of(err.begin(), err.end(), [](char b) { return static_cast<uint8_t>(b) < 0x80; }))
        << c.what << ": " << err;
  }
}

TEST(LfpackSetupRefusals, PayloadWithoutSetupUiFile) {
  const RefusalCase cases[] = {
      {"empty folder",
       [](Scene& s) {
         fs::create_directory(s / "empty");
         return SetupArgs(s, s / "Setup.exe", {"--from", s / "empty"});
       },
       "has no setupui.exe at its top level"},
      {"folder without it",
       [](Scene& s) {
         s.dir.Write("other/app.exe", "MZ");
         return SetupArgs(s, s / "Setup.exe", {"--from", s / "other"});
       },
       "has no setupui.exe at its top level"},
      {"setupui.exe is a folder",
       [](Scene& s) {
         s.dir.Write("folder/setupui.exe/inner.exe", "MZ");
         return SetupArgs(s, s / "Setup.exe", {"--from", s / "folder"});
       },
       "holds setupui.exe as a folder"},
      {"only in a subfolder",
       [](Scene& s) {
         return BuiltPackage(s, {{"bin/setupui.exe", "MZ"}});
       },
       "has no setupui.exe at its top level"},
      {"a longer name",
       [](Scene& s) {
         return BuiltPackage(s, {{"setupui.exe.bak", "MZ"}});
       },
       "has no setupui.exe at its top level"},
  };
  for (const RefusalCase& c : cases) {
    ExpectRefused(c);
  }
}

TEST(LfpackSetupRefusals, NamesWindowsCannotHoldApart) {
  const RefusalCase cases[] = {
      {"--from with two spellings",
       [](Scene& s) {
         s.dir.Write("payload/A.TXT", "1");
         s.dir.Write("payload/a.txt", "2");
         return SetupArgs(s, s / "Setup.exe", {"--from", s / "payload"});
       },
       "letter case does not count: \"A.TXT\" and \"a.txt\""},
      {"--package with two spellings",
       [](Scene& s) {
         return BuiltPackage(s, {{"setupui.exe", "MZ"}, {"Data/x", "1"}, {"data/y", "2"}});
       },
       "letter case does not count: \"Data/x\" and \"data/y\""},
      {"--package with a backslash and a slash",
       [](Scene& s) {
         return BuiltPackage(s, {{"setupui.exe", "MZ"}, {"sub\\b.txt", "1"}, {"sub/b.txt", "2"}});
       },
       "\"sub\\\\b.txt\" and \"sub/b.txt\""},  // the backslash shown doubled
      {"--package with a stream name",
       [](Scene& s) {
         return BuiltPackage(s, {{"setupui.exe:evil", "MZ"}});
       },
       "character Windows does not allow"},
      {"--package with a trailing space",
       [](Scene& s) {
         return BuiltPackage(s, {{"setupui.exe", "MZ"}, {"x ", "1"}});
       },
       "ending in a dot or a space"},
      {"--package with a setupui.exe spelled twice",
       [](Scene& s) {
         return BuiltPackage(s, {{"SETUPUI.EXE", "MZ"}, {"setupui.exe", "MZ"}});
       },
       "letter case does not count"},
  };
  for (const RefusalCase& c : cases) {
    ExpectRefused(c);
  }
}

// A link is refused as well, not followed: what it leads to may change between the check and the read.
TEST(LfpackSetupRefusals, InputsThatAreNoRegularFiles) {
  const RefusalCase cases[] = {
      {"FIFO as --stub",
       [](Scene& s) {
         return std::vector<std::string>{s / "Setup.exe", "--stub", s.Fifo("fifo"), "--package", s / "pkg.lfpk"};
       },
       "not a regular file"},
      {"FIFO as --icon",
       [](Scene& s) {
         return SetupArgs(s, s / "Setup.exe", {"--package", s / "pkg.lfpk", "--icon", s.Fifo("fifo")});
       },
       "not a regular file"},
      {"FIFO as --package",
       [](Scene& s) {
         return SetupArgs(s, s / "Setup.exe", {"--package", s.Fifo("fifo")});
       },
       "not a regular file"},
      {"/dev/zero as --stub",
       [](Scene& s) {
         return std::vector<std::string>{s / "Setup.exe", "--stub", "/dev/zero", "--package", s / "pkg.lfpk"};
       },
       "not a regular file"},
      {"/dev/null as --package",
       [](Scene& s) {
         return SetupArgs(s, s / "Setup.exe", {"--package", "/dev/null"});
       },
       "not a regular file"},
      {"link as --stub",
       [](Scene& s) {
         return std::vector<std::string>{s / "Setup.exe", "--stub", s.Link("stub.exe"), "--package", s / "pkg.lfpk"};
       },
       "it is a link"},
      {"link as --icon",
       [](Scene& s) {
         return SetupArgs(s, s / "Setup.exe", {"--package", s / "pkg.lfpk", "--icon", s.Link("app.ico")});
       },
       "it is a link"},
      {"link as --package",
       [](Scene& s) {
         return SetupArgs(s, s / "Setup.exe", {"--package", s.Link("pkg.lfpk")});
       },
       "it is a link"},
  };
  for (const RefusalCase& c : cases) {
    ExpectRefused(c);
  }
}

// With --sign-payload, what the payload's names alone refuse is refused before the first signing: the
// signer (the tests' own, counting its runs into a file) never runs. Every payload here holds images
// that would be signed.
TEST(LfpackSetupRefusals, PayloadNamesAreJudgedBeforeAnySigning) {
  const smallexe::Bytes image = smallexe::MakeImage({});
  const struct {
    const char* what;
    std::vector<std::string> files;  // below payload/, each an image
    const char* text;
  } cases[] = {
      {"a device name", {"setupui.exe", "lib/a.dll", "lib/b.dll", "CON.exe"}, "\"CON.exe\""},
      {"one name on Windows", {"setupui.exe", "lib/a.dll", "lib/A.dll"}, "letter case does not count"},
      {"no setupui.exe", {"lib/a.dll", "setup.exe"}, "has no setupui.exe at its top level"},
      {"setupui.exe as a folder", {"lib/a.dll", "setupui.exe/inner.exe"}, "holds setupui.exe as a folder"},
      {"a top-level stage.lfpk", {"setupui.exe", "lib/a.dll", "STAGE.lfpk"}, "the name under which the setup writes"},
  };
  for (const auto& c : cases) {
    Scene scene;
    for (const std::string& file : c.files) {
      scene.dir.Write("signed-payload/" + file, image);
    }
    const std::string log = scene / "signings.log";
    const auto before = Snapshot(scene.dir.Path());
    const lfrun::Result r = Lfpack({"setup", scene / "Setup.exe", "--stub", scene / "stub.exe", "--from",
                                    scene / "signed-payload", "--sign-payload", "--sign-command",
                                    std::string("\"") + LF_TEST_SIGNER + "\" count " + log + " {file}"});
    EXPECT_EQ(r.code, 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.what << ", one line: " << r.err;
    EXPECT_FALSE(fs::exists(log)) << c.what << ": signed before the refusal:\n" << lfrun::ReadText(log);
    EXPECT_TRUE(Snapshot(scene.dir.Path()) == before) << c.what << ": a file was written or changed";
  }
}

TEST(LfpackSetupRefusals, WhatTheStubFindsOnWindowsIsAccepted) {
  // The Windows stub finds setupui.exe whatever its letter case; the package is embedded as it is.
  Scene s;
  BuiltPackage(s, {{"SetupUI.EXE", "MZ"}, {"data/x.txt", "x"}});
  const lfrun::Result r = Lfpack(
      {"setup", s / "Setup.exe", "--stub", s / "stub.exe", "--package", s / "built.lfpk", "--icon", s / "app.ico"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(s / "Setup.exe"));
  const lfrun::Result fromFolder =
      Lfpack({"setup", s / "Setup2.exe", "--stub", s / "stub.exe", "--from", s / "payload"});
  EXPECT_EQ(fromFolder.code, 0) << fromFolder.err;
  for (const std::string& name : s.dir.Names()) {
    EXPECT_EQ(name.find(".lfpack-"), std::string::npos) << name;
  }
}

}  // namespace
