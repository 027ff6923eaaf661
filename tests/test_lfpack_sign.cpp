// `lfpack setup --sign-command`: the author's command signs the finished setup (and with --sign-payload
// the payload's executables) before anything is under the output's name. The command here is the tests'
// own signer (tests/signer.cpp), on both builds (under Wine on Windows): it appends a certificate table,
// and fails, hangs, writes nothing or changes what it must not on request. Every refusal leaves nothing:
// no output, no temporary file, no signing folder, the author's payload unchanged; no refusal shows the
// command's arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "encoding/utf8.h"
#include "fsutil/text.h"
#include "package/index.h"
#include "platform/ownership.h"
#include "platform/win32.h"
#include "tests/small_executable.h"
#include "tests/support/lzma2_test_util.h"
#include "tests/support/temp_dir.h"
#include "tools/lfpack/command_line.h"
#include "tools/package_check/package_texts.h"
#include "tools/peres/peres.h"
#include "tools/platform/paths.h"
#include "tools/signing/signed_image.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// LF_TEST_SIGNER: the path of the tests' signing program, as this build's programs see it.
const std::string kSecret = "--password=hunter2-do-not-show";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The signer with its mode, as the start of a template; a password-like argument rides along.
std::string Signer(const std::string& mode) { return Quoted(LF_TEST_SIGNER) + " " + mode + " " + kSecret; }

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const Bytes& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Every regular file below `root` with its content, by its path with '/' (as entry names are).
std::map<std::string, Bytes> Snapshot(const fs::path& root) {
  std::map<std::string, Bytes> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) {
      const std::u8string name = e.path().lexically_relative(root).generic_u8string();
      files[std::string(name.begin(), name.end())] = ReadAll(e.path());
    }
  }
  return files;
}

// The signing folders of this process under the temporary directory.
std::vector<std::string> SigningFolders() {
  const std::string prefix = "lfpack-sign-" + std::to_string(GetCurrentProcessId()) + "-";
  std::vector<std::string> found;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    const std::string name = Utf8FromPath(e.path().filename());
    if (name.compare(0, prefix.size(), prefix) == 0) {
      found.push_back(name);
    }
  }
  return found;
}

struct LfpackRun {
  int code = -1;
  std::string err;
};

// The scene: a small stub and a payload with executables (by content, whatever their names) and other
// files, in a folder whose name holds a space and Chinese text; the output's name too.
struct Scene {
  lftest::TempDir temp;
  fs::path root = PathFromUtf8(WideToUtf8(temp.Path()));
  fs::path dir = root / PathFromUtf8("签名 场景");
  fs::path payload = dir / "payload";
  std::string out = Utf8FromPath(dir / PathFromUtf8("Setup 安装.exe"));

  Scene() {
    WriteAll(dir / "stub.exe", smallexe::MakeImage(smallexe::SmallTable()));
    WriteAll(payload / "setupui.exe", smallexe::MakeImage({}));
    WriteAll(payload / "lib" / "helper.dll", smallexe::MakeImage({}));
    WriteAll(payload / "data" / "blob.bin", smallexe::MakeImage({}));       // an image by content
    WriteAll(payload / "data" / "notes.exe", Text("MZ but no PE header"));  // not one, whatever its name
    WriteAll(payload / "data" / "readme.txt", Text("read me"));
  }

  std::string Stub() const { return Utf8FromPath(dir / "stub.exe"); }
  std::string From() const { return Utf8FromPath(payload); }

  // lfpack setup OUT --stub stub.exe --from payload, then `more`.
  LfpackRun Setup(const std::vector<std::string>& more, const std::string& output = "") const {
    std::vector<std::string> args = {"setup", output.empty() ? out : output, "--stub", Stub(), "--from", From()};
    args.insert(args.end(), more.begin(), more.end());
    const std::string errPath = Utf8FromPath(root / "err.txt");
    std::FILE* err = std::fopen(errPath.c_str(), "w+b");
    LfpackRun run;
    if (err == nullptr) {
      ADD_FAILURE() << "cannot open " << errPath;
      return run;
    }
    run.code = lfpack::RunCommandLine(args, stdout, err);
    std::fclose(err);
    const Bytes text = ReadAll(root / "err.txt");
    for (uint8_t c : text) {
      if (c != '\r') {
        run.err += static_cast<char>(c);
      }
    }
    return run;
  }
};

bool IsSigned(const Bytes& file) {
  lfpack::ImageFacts facts;
  return lfpack::ReadImageFacts(file, facts) && lfpack::HasCertificateTable(file, facts);
}

// The signed setup is the unsigned one with a certificate table after it: the same bytes up to its end
// once data directory 4 is cleared.
void ExpectSignedCopyOf(const Bytes& plain, Bytes signedSetup) {
  ASSERT_GT(signedSetup.size(), plain.size());
  const size_t entry = smallexe::kOpt + 112 + 4 * 8;
  for (size_t i = 0; i < 8; ++i) {
    signedSetup[entry + i] = 0;
  }
  signedSetup.resize(plain.size());
  EXPECT_TRUE(signedSetup == plain);
}

// The payload files of a setup: STAGE decoded, by entry name.
std::map<std::string, Bytes> PackedFiles(const Bytes& setup) {
  std::map<std::string, Bytes> files;
  peres::Image image;
  std::vector<peres::Resource> resources;
  std::string error;
  if (!peres::OpenImage(setup, image, error) || !peres::ReadResources(image, resources, error)) {
    ADD_FAILURE() << error;
    return files;
  }
  for (const peres::Resource& r : resources) {
    if (!peres::KeyIsName(r.name, u"STAGE")) {
      continue;
    }
    PackageIndex index;
    IndexProblem refusal;
    EXPECT_TRUE(ParsePackageIndex(r.data.data(), r.data.size(), index, refusal)) << ToolText(refusal);
    const Bytes stream(r.data.begin() + static_cast<std::ptrdiff_t>(index.dataOffset), r.data.end());
    const lzma2test::DecodeResult decoded = lzma2test::DecodeInPieces(index.dictProp, stream, 0);
    EXPECT_TRUE(decoded.ok) << decoded.error;
    for (const PackageEntry& e : index.entries) {
      if (e.offset + e.size <= decoded.out.size()) {
        files[e.path] = Bytes(decoded.out.begin() + static_cast<std::ptrdiff_t>(e.offset),
                              decoded.out.begin() + static_cast<std::ptrdiff_t>(e.offset + e.size));
      }
    }
  }
  return files;
}

TEST(LfpackSign, SignsTheSetupInPlaceOrIntoOut) {
  Scene s;
  const std::string plainOut = Utf8FromPath(s.dir / "Plain.exe");
  ASSERT_EQ(s.Setup({}, plainOut).code, 0);
  const Bytes plain = ReadAll(PathFromUtf8(plainOut));
  const char* modes[] = {"sign {file}", "sign-to {file} {out}"};
  for (const char* mode : modes) {
    fs::remove(PathFromUtf8(s.out));
    const LfpackRun run = s.Setup({"--sign-command", Signer(mode)});
    ASSERT_EQ(run.code, 0) << mode << ": " << run.err;
    // The signer's run named first, then the closing line.
    const std::string signing = "lfpack setup: signing " + s.out + "\n";
    EXPECT_EQ(run.err.substr(0, signing.size()), signing) << mode;
    EXPECT_EQ(run.err.find("\n", signing.size()), run.err.size() - 1) << mode << ": " << run.err;
    EXPECT_NE(run.err.find(", signed 1 file, certificate table present, ", signing.size()), std::string::npos)
        << mode << ": " << run.err;
    const Bytes signedSetup = ReadAll(PathFromUtf8(s.out));
    EXPECT_TRUE(IsSigned(signedSetup)) << mode;
    ExpectSignedCopyOf(plain, signedSetup);
    EXPECT_EQ(SigningFolders(), std::vector<std::string>{}) << mode;
  }
  // Nothing but the two setups beside the inputs: no temporary file.
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(s.dir)) {
    names.push_back(Utf8FromPath(e.path().filename()));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Plain.exe", "Setup 安装.exe", "payload", "stub.exe"}));
}

struct Refusal {
  const char* what;
  std::vector<std::string> options;
  std::vector<std::string> expected;    // texts the refusal holds
  std::vector<std::string> unexpected;  // texts it must not hold
};

TEST(LfpackSign, RefusalsLeaveNothingAndNeverShowTheArguments) {
  const Refusal cases[] = {
      {"a signer that fails",
       {"--sign-command", Signer("fail {file}")},
       {"exit code 3", Utf8FromPath(fs::path(LF_TEST_SIGNER).filename()), "Setup 安装.exe",
        "\nsigner: failure line 3\n", "signer: failure line 12"},
       {"failure line 2\n"}},
      {"a signer that hangs",
       {"--sign-command", Signer("hang {file}"), "--sign-timeout", "1"},
       {"longer than 1 seconds", "Setup 安装.exe", "signer: waiting for the timestamp server"},
       {}},
      {"a signer that writes nothing to {out}",
       {"--sign-command", Signer("nothing {file} {out}")},
       {"wrote no signed file to {out}", "Setup 安装.exe"},
       {}},
      {"a signer that does not sign", {"--sign-command", Signer("plain {file}")}, {"no certificate table"}, {}},
      {"a signer that changes STAGE",
       {"--sign-command", Signer("edit {file} setupui")},
       {"no longer holds the same STAGE bytes"},
       {}},
      {"a signer that changes another resource",
       {"--sign-command", Signer("edit {file} assembly")},
       {"changed resource section"},
       {}},
      {"a signer that changes the machine",
       {"--sign-command", Signer("machine {file}")},
       {"no longer a 64-bit x86-64"},
       {}},
      // A first argument that names no file is never shown: it may be a whole command line quoted by
      // mistake, its password with it.
      {"a program that does not exist",
       {"--sign-command", Quoted(Utf8FromPath(fs::path(LF_TEST_SIGNER).parent_path() / "no-such-signer.exe")) +
                              " sign " + kSecret + " {file}"},
       {"cannot sign", "names no program", "quoting"},
       {"no-such-signer"}},
      {"a template quoted as a whole",
       {"--sign-command", "\"osslsigncode sign -pkcs12 x.p12 -pass Hunter2\x1b[31m\" -in {file} -out {out}"},
       {"the first argument of --sign-command names no program; check the template's quoting, and give the "
        "program's full path or add its folder to PATH"},
       {"Hunter2", "osslsigncode", "\x1b"}},
      {"a signer quoted with its arguments",
       {"--sign-command", Quoted(std::string(LF_TEST_SIGNER) + " sign --pass=Hunter2") + " {file}"},
       {"names no program"},
       {"Hunter2"}},
      {"a payload file that fails",
       {"--sign-payload", "--sign-command", Signer("fail {file}")},
       {"the payload file data/blob.bin", "exit code 3"},
       {}},
      {"a payload file that changes its machine",
       {"--sign-payload", "--sign-command", Signer("machine {file}")},
       {"the payload file data/blob.bin", "machine 0xAA64, not 0x8664"},
       {}},
  };
  for (const Refusal& c : cases) {
    Scene s;
    const auto before = Snapshot(s.dir);
    const LfpackRun run = s.Setup(c.options);
    EXPECT_EQ(run.code, 1) << c.what << ": " << run.err;
    EXPECT_EQ(run.err.rfind("lfpack setup: ", 0), 0u) << c.what << ": " << run.err;
    for (const std::string& text : c.expected) {
      EXPECT_NE(run.err.find(text), std::string::npos) << c.what << ": \"" << text << "\" in " << run.err;
    }
    for (const std::string& text : c.unexpected) {
      EXPECT_EQ(run.err.find(text), std::string::npos) << c.what << ": \"" << text << "\" in " << run.err;
    }
    EXPECT_EQ(run.err.find(kSecret), std::string::npos) << c.what << ": an argument shown: " << run.err;
    EXPECT_TRUE(Snapshot(s.dir) == before) << c.what << ": a file was written or changed";
    EXPECT_EQ(SigningFolders(), std::vector<std::string>{}) << c.what;
  }
}

TEST(LfpackSign, AFailingSignerShowsItsLastTenLines) {
  Scene s;
  const LfpackRun run = s.Setup({"--sign-command", Signer("fail {file}")});
  ASSERT_EQ(run.code, 1);
  std::string expected;
  for (int i = 3; i <= 12; ++i) {
    expected += "signer: failure line " + std::to_string(i) + "\n";
  }
  // The line naming the file, lfpack's refusal, then the signer's last lines.
  const std::string signing = "lfpack setup: signing " + s.out + "\n";
  ASSERT_EQ(run.err.substr(0, signing.size()), signing) << run.err;
  const size_t refusalEnd = run.err.find('\n', signing.size());
  ASSERT_NE(refusalEnd, std::string::npos) << run.err;
  EXPECT_EQ(run.err.substr(refusalEnd + 1), expected);
}

TEST(LfpackSign, UsageErrors) {
  const struct {
    std::vector<std::string> options;
    const char* text;
  } cases[] = {
      {{"--sign-command", "signtool sign /f a.pfx Setup.exe"}, "neither {file}"},
      {{"--sign-command", "{file} x"}, "program cannot be"},
      {{"--sign-command", ""}, "empty"},
      {{"--sign-payload"}, "--sign-payload needs"},
      {{"--sign-timeout", "5"}, "--sign-timeout applies only"},
      {{"--sign-command", "tool {file}", "--sign-timeout", "0"}, "--sign-timeout must be"},
      {{"--sign-command", "tool {file}", "--sign-timeout", "1x"}, "--sign-timeout must be"},
  };
  for (const auto& c : cases) {
    Scene s;
    const LfpackRun run = s.Setup(c.options);
    EXPECT_EQ(run.code, 2) << c.text << ": " << run.err;
    EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(PathFromUtf8(s.out)));
  }
}

TEST(LfpackSign, SignsThePayloadsExecutablesOnCopies) {
  Scene s;
  const auto before = Snapshot(s.payload);
  const LfpackRun run = s.Setup({"--sign-payload", "--sign-command", Signer("sign {file}")});
  ASSERT_EQ(run.code, 0) << run.err;
  // Each signer run named by the file it signs, in the payload's order, then the setup; the closing line
  // counts them.
  const std::string signing =
      "lfpack setup: signing data/blob.bin\nlfpack setup: signing lib/helper.dll\n"
      "lfpack setup: signing setupui.exe\nlfpack setup: signing " +
      s.out + "\n";
  EXPECT_EQ(run.err.substr(0, signing.size()), signing) << run.err;
  EXPECT_NE(run.err.find(", signed 4 files, certificate table present, ", signing.size()), std::string::npos)
      << run.err;
  EXPECT_TRUE(Snapshot(s.payload) == before) << "the author's folder changed";
  const std::map<std::string, Bytes> packed = PackedFiles(ReadAll(PathFromUtf8(s.out)));
  ASSERT_EQ(packed.size(), before.size());
  for (const auto& [name, original] : before) {
    ASSERT_EQ(packed.count(name), 1u) << name;
    const bool image = name == "setupui.exe" || name == "lib/helper.dll" || name == "data/blob.bin";
    if (image) {
      EXPECT_TRUE(IsSigned(packed.at(name))) << name;
      ExpectSignedCopyOf(original, packed.at(name));
    } else {
      EXPECT_TRUE(packed.at(name) == original) << name;
    }
  }
  EXPECT_TRUE(IsSigned(ReadAll(PathFromUtf8(s.out))));
  EXPECT_EQ(SigningFolders(), std::vector<std::string>{});
}

// The template's arguments reach the program exactly (on Windows re-quoted for its command line and
// split again by the program itself): the signer writes down what it received.
TEST(LfpackSign, ArgumentsReachTheProgramExactly) {
  const struct {
    const char* tail;
    std::vector<std::string> expected;  // "F" stands for the file's path
  } cases[] = {
      {"/f:{file}", {"/f:F"}},
      {"\"two words\" \\\"quoted\\\"", {"two words", "\"quoted\""}},
      {"a\\\\b \"C:\\dir\\\\\" a\\\\\\\"b", {"a\\\\b", "C:\\dir\\", "a\\\"b"}},
      {"\"\" 卢门 \"福德 安装\"", {"", "卢门", "福德 安装"}},
      {"{fi{file}le} {file}{file}", {"{fiFle}", "FF"}},
      {"trailing\\", {"trailing\\"}},
  };
  for (const auto& c : cases) {
    Scene s;
    const std::string log = Utf8FromPath(s.root / "arguments.log");
    const LfpackRun run =
        s.Setup({"--sign-command", Quoted(LF_TEST_SIGNER) + " record " + Quoted(log) + " {file} " + c.tail});
    ASSERT_EQ(run.code, 0) << c.tail << ": " << run.err;
    const Bytes recorded = ReadAll(PathFromUtf8(log));
    std::vector<std::string> args;
    std::string current;
    for (uint8_t b : recorded) {
      if (b == 0) {
        args.push_back(current);
        current.clear();
      } else {
        current += static_cast<char>(b);
      }
    }
    ASSERT_GE(args.size(), 2u) << c.tail;
    EXPECT_EQ(args[0], log);
    const std::string file = args[1];
    EXPECT_EQ(Utf8FromPath(PathFromUtf8(file).filename()), "Setup 安装.exe");
    std::vector<std::string> expected;
    for (const std::string& e : c.expected) {
      std::string filled;
      for (char ch : e) {
        filled += ch == 'F' ? file : std::string(1, ch);
      }
      expected.push_back(filled);
    }
    EXPECT_EQ(std::vector<std::string>(args.begin() + 2, args.end()), expected) << c.tail;
  }
}

}  // namespace

namespace {

// A setup or a payload file named like the folders lfpack makes to sign in ("out", and "OUT", which is
// the same name on Windows) is signed like any other.
TEST(LfpackSign, NamesOfTheSigningFoldersCanBeSigned) {
  for (const std::string name : {"out", "OUT", "in"}) {
    for (const char* mode : {"sign {file}", "sign-to {file} {out}"}) {
      Scene s;
      WriteAll(s.payload / "bin" / PathFromUtf8(name), smallexe::MakeImage({}));
      const std::string out = Utf8FromPath(s.dir / PathFromUtf8(name));
      const LfpackRun run = s.Setup({"--sign-payload", "--sign-command", Signer(mode)}, out);
      ASSERT_EQ(run.code, 0) << name << ", " << mode << ": " << run.err;
      EXPECT_TRUE(IsSigned(ReadAll(PathFromUtf8(out)))) << name << ", " << mode;
      const std::map<std::string, Bytes> packed = PackedFiles(ReadAll(PathFromUtf8(out)));
      ASSERT_EQ(packed.count("bin/" + name), 1u) << name << ", " << mode;
      EXPECT_TRUE(IsSigned(packed.at("bin/" + name))) << name << ", " << mode;
      EXPECT_EQ(SigningFolders(), std::vector<std::string>{}) << name << ", " << mode;
    }
  }
}

// Folders that another user made first under every name an earlier form of the signing folder's name
// could take ("lfpack-sign-PID-0" to "-99"): signing goes on in a folder of its own, and theirs stay.
TEST(LfpackSign, FoldersMadeFirstByOthersDoNotStopSigning) {
  const fs::path temp = fs::temp_directory_path();
  const std::string prefix = "lfpack-sign-" + std::to_string(GetCurrentProcessId()) + "-";
  std::vector<fs::path> planted;
  for (int n = 0; n < 100; ++n) {
    planted.push_back(temp / (prefix + std::to_string(n)));
    fs::create_directory(planted.back());
  }
  Scene s;
  const LfpackRun run = s.Setup({"--sign-command", Signer("sign {file}")});
  std::vector<std::string> left = SigningFolders();
  for (const fs::path& p : planted) {
    EXPECT_TRUE(fs::is_directory(p)) << Utf8FromPath(p) << " was removed";
    fs::remove(p);
  }
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(IsSigned(ReadAll(PathFromUtf8(s.out))));
  EXPECT_EQ(left.size(), planted.size()) << "a signing folder was left";
}

// A signing folder that a run whose process is gone left (it was killed while signing) is removed by the
// next run that signs, whatever its random part; one of a process that still runs, and folders whose name
// only looks alike, stay.
TEST(LfpackSign, FoldersOfEndedRunsAreRemoved) {
  const fs::path temp = fs::temp_directory_path();
  // No system gives a process this id (past Linux's largest; on Windows no process has it).
  const std::string gone = "lfpack-sign-2147483000-";
  const std::string self = "lfpack-sign-" + std::to_string(GetCurrentProcessId()) + "-";
  const std::vector<std::string> removed = {gone + "0123456789abcdef", gone + "7"};
  const std::vector<std::string> kept = {self + "fedcba9876543210", gone + "0123456789abcdeg", gone + "x",
                                         "lfpack-sign-x2147483000-0"};
  for (const std::string& name : removed) {
    ASSERT_TRUE(CreatePrivateDirectory(Utf8ToWide(Utf8FromPath(temp / name))));
    WriteAll(temp / name / "0" / "in" / "Setup.exe", Text("half signed"));
  }
  for (const std::string& name : kept) {
    ASSERT_TRUE(CreatePrivateDirectory(Utf8ToWide(Utf8FromPath(temp / name))));
  }
  Scene s;
  const LfpackRun run = s.Setup({"--sign-command", Signer("sign {file}")});
  EXPECT_EQ(run.code, 0) << run.err;
  for (const std::string& name : removed) {
    EXPECT_FALSE(fs::exists(temp / name)) << name;
    fs::remove_all(temp / name);
  }
  for (const std::string& name : kept) {
    EXPECT_TRUE(fs::is_directory(temp / name)) << name;
    fs::remove_all(temp / name);
  }
}

}  // namespace
