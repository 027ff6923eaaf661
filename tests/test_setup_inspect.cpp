// Looking inside a finished setup without running it: `lfpack list`, `lfpack verify` and `lfpack extract`
// on a setup that `lfpack setup` made from a small stub (a version record, an icon group, STAGE), on
// damaged copies of it, and on packages. The setup's facts are checked against the inputs and against the
// builder's reader of executables; extraction against the payload's files, byte for byte.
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

#include "fsutil/text.h"
#include "platform/sha256.h"
#include "tests/small_executable.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"
#include "tools/lfpack/command_line.h"
#include "tools/peres/peres.h"
#include "tools/platform/paths.h"
#include "tools/setup_inspect/setup_inspect.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using peres::ResourceKey;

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

void Append16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Append32(Bytes& b, uint32_t v) {
  Append16(b, static_cast<uint16_t>(v));
  Append16(b, static_cast<uint16_t>(v >> 16));
}

void Pad4(Bytes& b) { b.resize((b.size() + 3) & ~size_t{3}, 0); }

// A node of a version record: length, value length, type, key, value, children, each on 4 bytes.
Bytes VersionNode(const std::u16string& key, const Bytes& value, uint16_t valueLength, uint16_t type,
                  const std::vector<Bytes>& children) {
  Bytes node;
  Append16(node, 0);
  Append16(node, valueLength);
  Append16(node, type);
  for (char16_t c : key) {
    Append16(node, static_cast<uint16_t>(c));
  }
  Append16(node, 0);
  Pad4(node);
  node.insert(node.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    Pad4(node);
    node.insert(node.end(), child.begin(), child.end());
  }
  node[0] = static_cast<uint8_t>(node.size());
  node[1] = static_cast<uint8_t>(node.size() >> 8);
  return node;
}

// The stub's version record: version 1.0.0.0 and one empty string table, which lfpack setup fills.
Bytes StubVersionRecord() {
  Bytes fixed;
  for (uint32_t v : {0xFEEF04BDu, 0x00010000u, 0x00010000u, 0u, 0x00010000u, 0u, 0x3Fu, 0u, 4u, 1u, 0u, 0u, 0u}) {
    Append32(fixed, v);
  }
  const Bytes table = VersionNode(u"040904b0", {}, 0, 1, {});
  const Bytes info = VersionNode(u"StringFileInfo", {}, 0, 1, {table});
  return VersionNode(u"VS_VERSION_INFO", fixed, 52, 0, {info});
}

// A stub: STAGE, the version record and an empty icon group IDI_APP, which --icon fills.
Bytes SmallStub() {
  peres::Resource version{ResourceKey::Id(peres::kRtVersion), ResourceKey::Id(1), 0x409, 0, StubVersionRecord()};
  peres::Resource group{ResourceKey::Id(peres::kRtGroupIcon), ResourceKey::Name(u"IDI_APP"), 0x409, 0,
                        Bytes{0, 0, 1, 0, 0, 0}};
  return smallexe::MakeImage(
      {smallexe::Make(ResourceKey::Id(10), ResourceKey::Name(u"STAGE"), 0x409, "LFPK"), version, group});
}

// An icon file of two PNG images: 16x16 (32 bytes) and 256x256 (40 bytes, width and height 0).
Bytes IconFile() {
  const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes small(png, png + 8), large(png, png + 8);
  small.resize(32, 's');
  large.resize(40, 'l');
  Bytes file;
  Append16(file, 0);
  Append16(file, 1);
  Append16(file, 2);
  uint32_t offset = 6 + 2 * 16;
  for (const auto& [side, image] : {std::pair<uint8_t, const Bytes*>{16, &small}, {0, &large}}) {
    file.insert(file.end(), {side, side, 0, 0});
    Append16(file, 1);
    Append16(file, 32);
    Append32(file, static_cast<uint32_t>(image->size()));
    Append32(file, offset);
    offset += static_cast<uint32_t>(image->size());
  }
  file.insert(file.end(), small.begin(), small.end());
  file.insert(file.end(), large.begin(), large.end());
  return file;
}

struct LfpackRun {
  int code = -1;
  std::string out;
  std::string err;
};

// The tests' scene: a folder whose name holds a space and Chinese text, with the stub, the icon and a
// payload (setupui.exe, nested folders, an empty file, a Chinese name).
struct Scene {
  lftest::TempDir temp;
  fs::path root = PathFromUtf8(WideToUtf8(temp.Path()));
  fs::path dir = root / PathFromUtf8("检查 scene");
  fs::path payload = dir / "payload";
  std::map<std::string, Bytes> files = {
      {"setupui.exe", smallexe::MakeImage({})},   {"data/readme.txt", Text("read me")},
      {"data/deep/empty.bin", Bytes()},           {"数据/说明 文件.txt", Text("中文内容")},
      {"z.bin", lftest::PatternBytes(200000, 7)},
  };

  Scene() {
    WriteAll(dir / "stub.exe", SmallStub());
    WriteAll(dir / "app.ico", IconFile());
    for (const auto& [name, content] : files) {
      WriteAll(payload / PathFromUtf8(name), content);
    }
  }

  std::string Path(const std::string& name) const { return Utf8FromPath(dir / PathFromUtf8(name)); }

  // lfpack with `args`, standard output and error through files.
  LfpackRun Lfpack(const std::vector<std::string>& args) const {
    const fs::path outPath = root / "out.txt";
    const fs::path errPath = root / "err.txt";
    std::FILE* out = std::fopen(Utf8FromPath(outPath).c_str(), "w+b");
    std::FILE* err = std::fopen(Utf8FromPath(errPath).c_str(), "w+b");
    LfpackRun run;
    if (out == nullptr || err == nullptr) {
      ADD_FAILURE() << "cannot open the output files";
      return run;
    }
    run.code = lfpack::RunCommandLine(args, out, err);
    std::fclose(out);
    std::fclose(err);
    for (const auto& [path, text] : {std::pair<fs::path, std::string*>{outPath, &run.out}, {errPath, &run.err}}) {
      for (uint8_t c : ReadAll(path)) {
        if (c != '\r') {
          *text += static_cast<char>(c);
        }
      }
    }
    return run;
  }

  // A setup built by lfpack setup from the scene's inputs, with `more` options.
  std::string Build(const std::string& name, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {"setup",     Path(name),
                                     "--stub",    Path("stub.exe"),
                                     "--from",    Utf8FromPath(payload),
                                     "--icon",    Path("app.ico"),
                                     "--version", "2.1.0.3",
                                     "--company", "卢门 Ltd",
                                     "--preset",  "1",
                                     "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    const LfpackRun run = Lfpack(args);
    EXPECT_EQ(run.code, 0) << run.err;
    return Path(name);
  }
};

// Every regular file below `root` with its content, by its path with '/'.
std::map<std::string, Bytes> Snapshot(const fs::path& root) {
  std::map<std::string, Bytes> found;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) {
      const std::u8string name = e.path().lexically_relative(root).generic_u8string();
      found[std::string(name.begin(), name.end())] = ReadAll(e.path());
    }
  }
  return found;
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.push_back(Utf8FromPath(e.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// STAGE as the builder's reader finds it, and where its bytes lie in the file.
Bytes StageOf(const Bytes& setup, size_t& at) {
  peres::Image image;
  std::vector<peres::Resource> resources;
  std::string error;
  EXPECT_TRUE(peres::OpenImage(setup, image, error) && peres::ReadResources(image, resources, error)) << error;
  for (const peres::Resource& r : resources) {
    if (peres::KeyIsName(r.name, u"STAGE")) {
      at = static_cast<size_t>(std::search(setup.begin(), setup.end(), r.data.begin(), r.data.end()) - setup.begin());
      return r.data;
    }
  }
  ADD_FAILURE() << "no STAGE";
  return {};
}

std::string Hex(const Bytes& data) {
  uint8_t digest[kSha256Size];
  EXPECT_TRUE(Sha256(data.data(), data.size(), digest));
  return setup_inspect::HexDigest(digest, kSha256Size);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SetupInspect, ListShowsTheSetupsOwnFactsThenItsPackage) {
  Scene s;
  const std::string setup = s.Build("Setup.exe");
  size_t at = 0;
  const Bytes stage = StageOf(ReadAll(PathFromUtf8(setup)), at);
  const LfpackRun run = s.Lfpack({"list", setup});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string head =
      "fileVersion 2.1.0.3\n"
      "productVersion 2.1.0.3\n"
      "versionString CompanyName: 卢门 Ltd\n"
      "versionString FileVersion: 2.1.0.3\n"
      "versionString ProductVersion: 2.1.0.3\n"
      "icon 16x16 32 bits 32 bytes\n"
      "icon 256x256 32 bits 40 bytes\n"
      "stageSize " +
      std::to_string(stage.size()) +
      "\n"
      "stageSha256 " +
      Hex(stage) +
      " STAGE_SHA256 matches\n"
      "certificateTable absent\n"
      "magic LFPK\n";
  EXPECT_EQ(run.out.substr(0, head.size()), head);
  // The package part is what `list` shows of the same package as a file.
  WriteAll(s.dir / "stage.lfpk", stage);
  const LfpackRun package = s.Lfpack({"list", s.Path("stage.lfpk")});
  ASSERT_EQ(package.code, 0) << package.err;
  EXPECT_EQ(run.out.substr(head.size() - std::string("magic LFPK\n").size()), package.out);
  EXPECT_TRUE(Contains(package.out, "path 数据/说明 文件.txt\n")) << package.out;
}

TEST(SetupInspect, AFinishedSetupVerifiesAndExtractsToExactlyItsPayload) {
  Scene s;
  const std::string setup = s.Build("Setup.exe");
  const LfpackRun verified = s.Lfpack({"verify", setup});
  EXPECT_EQ(verified.code, 0) << verified.out;
  EXPECT_EQ(verified.out, "ok\n");
  // Into a folder that is not there yet, below one that is not there either, and into an empty one.
  fs::create_directories(s.dir / "empty");
  for (const std::string& target : {s.Path("new/out 输出"), s.Path("empty")}) {
    const LfpackRun run = s.Lfpack({"extract", setup, target});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    size_t total = 0;
    for (const auto& [name, content] : s.files) {
      total += content.size();
    }
    EXPECT_EQ(run.out, "extracted 5 entries, " + std::to_string(total) + " bytes\n");
    EXPECT_TRUE(Snapshot(PathFromUtf8(target)) == s.files) << target;
  }
  // A package file extracts the same way.
  size_t at = 0;
  WriteAll(s.dir / "p.lfpk", StageOf(ReadAll(PathFromUtf8(setup)), at));
  ASSERT_EQ(s.Lfpack({"verify", s.Path("p.lfpk")}).out, "ok\n");
  ASSERT_EQ(s.Lfpack({"extract", s.Path("p.lfpk"), s.Path("from package")}).code, 0);
  EXPECT_TRUE(Snapshot(s.dir / "from package") == s.files);
  // No copy of the package is left in the temporary directory.
  for (const fs::directory_entry& e : fs::directory_iterator(fs::temp_directory_path())) {
    EXPECT_NE(Utf8FromPath(e.path().filename()).rfind("lfpack-extract-", 0), 0u) << e.path();
  }
}

// A damaged copy of the setup: its finding from verify, and the refusals of list and extract.
struct Damage {
  const char* what;
  void (*change)(Bytes& setup);
  std::string finding;  // the text verify's first line holds
  bool listFails;       // list ends with exit code 1
};

// One letter of an entry name in the package's index: the package still extracts, under the changed name
// (data/Readme.txt).
void ChangeEntryName(Bytes& setup) {
  size_t at = 0;
  StageOf(setup, at);
  const Bytes name = Text("data/readme.txt");
  const auto found =
      std::search(setup.begin() + static_cast<std::ptrdiff_t>(at), setup.end(), name.begin(), name.end());
  ASSERT_NE(found, setup.end());
  found[5] = 'R';
}

void Truncate(Bytes& setup) { setup.resize(setup.size() / 2); }

// The name STAGE in the resource directory becomes STAGX.
void RenameStage(Bytes& setup) {
  const Bytes name = {5, 0, 'S', 0, 'T', 0, 'A', 0, 'G', 0, 'E', 0};
  const auto found = std::search(setup.begin(), setup.end(), name.begin(), name.end());
  ASSERT_NE(found, setup.end());
  found[10] = 'X';
}

const Damage kDamages[] = {
    {"a changed byte in STAGE", ChangeEntryName, "STAGE does not match STAGE_SHA256: STAGE hashes to ", false},
    {"the second half cut off", Truncate, "the setup ", true},
    {"no STAGE", RenameStage, "the setup has no STAGE resource", true},
};

TEST(SetupInspect, DamagedSetupsGiveTheirFindingAndExitCodeOne) {
  Scene s;
  const Bytes setup = ReadAll(PathFromUtf8(s.Build("Setup.exe")));
  for (const Damage& d : kDamages) {
    Bytes damaged = setup;
    d.change(damaged);
    WriteAll(s.dir / "Damaged.exe", damaged);
    const LfpackRun verified = s.Lfpack({"verify", s.Path("Damaged.exe")});
    EXPECT_EQ(verified.code, 1) << d.what;
    EXPECT_TRUE(Contains(verified.out, d.finding)) << d.what << ": " << verified.out;
    EXPECT_TRUE(verified.out.size() > 2 &&
                verified.out.substr(verified.out.size() - 10).find("problem") != std::string::npos)
        << d.what << ": " << verified.out;
    EXPECT_EQ(s.Lfpack({"list", s.Path("Damaged.exe")}).code, d.listFails ? 1 : 0) << d.what;
    // Extract refuses with one line and writes nothing.
    const LfpackRun extracted = s.Lfpack({"extract", s.Path("Damaged.exe"), s.Path("out")});
    EXPECT_EQ(extracted.code, 1) << d.what;
    EXPECT_EQ(std::count(extracted.err.begin(), extracted.err.end(), '\n'), 1) << d.what << ": " << extracted.err;
    EXPECT_FALSE(fs::exists(s.dir / "out")) << d.what;
  }
}

TEST(SetupInspect, NoVerifyExtractsAStageThatDiffersFromItsDigest) {
  Scene s;
  Bytes setup = ReadAll(PathFromUtf8(s.Build("Setup.exe")));
  ChangeEntryName(setup);
  WriteAll(s.dir / "Changed.exe", setup);
  const LfpackRun refused = s.Lfpack({"extract", s.Path("Changed.exe"), s.Path("out")});
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(Contains(refused.err, "STAGE does not match STAGE_SHA256")) << refused.err;
  EXPECT_FALSE(fs::exists(s.dir / "out"));
  const LfpackRun run = s.Lfpack({"extract", s.Path("Changed.exe"), s.Path("out"), "--no-verify"});
  ASSERT_EQ(run.code, 0) << run.err;
  std::map<std::string, Bytes> expected = s.files;
  expected["data/Readme.txt"] = expected["data/readme.txt"];
  expected.erase("data/readme.txt");
  EXPECT_TRUE(Snapshot(s.dir / "out") == expected);
}

// The certificate table of a signed setup, and of one changed after signing.
TEST(SetupInspect, VerifyJudgesTheCertificateTableOfASignedSetup) {
  Scene s;
  const std::string setup =
      s.Build("Signed.exe", {"--sign-command", "\"" + std::string(LF_TEST_SIGNER) + "\" sign {file}"});
  const Bytes signedSetup = ReadAll(PathFromUtf8(setup));
  EXPECT_EQ(s.Lfpack({"verify", setup}).out, "ok\n");
  const LfpackRun listed = s.Lfpack({"list", setup});
  EXPECT_TRUE(Contains(listed.out, "certificateTable offset ")) << listed.out;

  const size_t entry = smallexe::kOpt + 112 + 4 * 8;
  const uint32_t table = smallexe::Get32(signedSetup, entry);
  struct Change {
    const char* what;
    std::string finding;
    void (*apply)(Bytes& file, size_t table);
  };
  const Change changes[] = {
      {"bytes appended", "the certificate table does not end the file (8 bytes follow it)",
       [](Bytes& f, size_t) { f.resize(f.size() + 8, 0); }},
      {"revision", "a WIN_CERTIFICATE has revision 0x0100, not 0x0200", [](Bytes& f, size_t t) { f[t + 5] = 1; }},
      {"type", "a WIN_CERTIFICATE has type 0x0001, not 0x0002 (PKCS#7 signed data)",
       [](Bytes& f, size_t t) { f[t + 6] = 1; }},
      {"length", "a WIN_CERTIFICATE length (4096) does not fit the certificate table",
       [](Bytes& f, size_t t) { smallexe::Put32(f, t, 4096); }},
      {"an entry name in STAGE", "STAGE does not match STAGE_SHA256", [](Bytes& f, size_t) { ChangeEntryName(f); }},
  };
  for (const Change& c : changes) {
    Bytes changed = signedSetup;
    c.apply(changed, table);
    WriteAll(s.dir / "Changed.exe", changed);
    const LfpackRun run = s.Lfpack({"verify", s.Path("Changed.exe")});
    EXPECT_EQ(run.code, 1) << c.what;
    EXPECT_EQ(run.out.rfind(c.finding, 0), 0u) << c.what << ": " << run.out;
    EXPECT_EQ(run.out.substr(run.out.find('\n')), "\n1 problem\n") << c.what << ": " << run.out;
  }
}

TEST(SetupInspect, APackageWithABadStreamIsAFindingAndExtractsNothing) {
  Scene s;
  lftest::PackageBuilder builder;
  builder.Add("setupui.exe", lftest::PatternBytes(100000, 3)).Add("second.txt", lftest::PatternBytes(90000, 4));
  Bytes package = builder.Build();
  // The second chunk's control byte becomes one that no LZMA2 stream holds.
  package[builder.Front().size() + 3 + 65536] = 0x03;
  WriteAll(s.dir / "bad.lfpk", package);
  const LfpackRun verified = s.Lfpack({"verify", s.Path("bad.lfpk")});
  EXPECT_EQ(verified.code, 1);
  EXPECT_TRUE(Contains(verified.out, "the package does not extract: ")) << verified.out;
  EXPECT_TRUE(Contains(verified.out, "\n1 problem\n")) << verified.out;
  // The first entry was written before the stream failed: it goes with the folders lfpack made (both),
  // and from the folder that was there before, which stays.
  fs::create_directories(s.dir / "was empty");
  for (const char* target : {"made/below", "was empty"}) {
    const LfpackRun run = s.Lfpack({"extract", s.Path("bad.lfpk"), s.Path(target)});
    EXPECT_EQ(run.code, 1) << target;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_FALSE(fs::exists(s.dir / "made"));
  EXPECT_EQ(Names(s.dir / "was empty"), std::vector<std::string>{});
}

// A package the reader refuses: verify's finding and the refusals of list and extract say why in
// English, from the tools' own table of the reader's refusals (the stub's texts of them are Chinese).
TEST(SetupInspect, APackageTheReaderRefusesIsToldInEnglish) {
  Scene s;
  const struct {
    const char* what;
    void (*change)(lftest::PackageBuilder& b);
    std::string text;
  } cases[] = {
      {"wrong magic",
       [](lftest::PackageBuilder& b) {
         b.magic = {'L', 'F', 'P', 'X'};
       },
       "the header does not start with LFPK"},
      {"format version 2", [](lftest::PackageBuilder& b) { b.version = 2; },
       "the header gives a format version other than 1"},
      {"path with ..", [](lftest::PackageBuilder& b) { b.entries[1].path = "data/../x"; },
       "path not allowed in a package: \"data/../x\""},
      {"offsets with a gap", [](lftest::PackageBuilder& b) { b.entries[1].offset = 3; },
       "an entry's offset is not where the entry before it ends"},
  };
  for (const auto& c : cases) {
    lftest::PackageBuilder builder;
    builder.Add("setupui.exe", std::string("ui")).Add("data.txt", std::string("1"));
    c.change(builder);
    WriteAll(s.dir / "refused.lfpk", builder.Build());
    const LfpackRun verified = s.Lfpack({"verify", s.Path("refused.lfpk")});
    EXPECT_EQ(verified.code, 1) << c.what;
    EXPECT_EQ(verified.out, "the package does not extract: " + c.text + "\n1 problem\n") << c.what;
    const LfpackRun listed = s.Lfpack({"list", s.Path("refused.lfpk")});
    EXPECT_EQ(listed.code, 1) << c.what;
    EXPECT_EQ(listed.err, "lfpack: " + c.text + "\n") << c.what;
    const LfpackRun extracted = s.Lfpack({"extract", s.Path("refused.lfpk"), s.Path("out")});
    EXPECT_EQ(extracted.code, 1) << c.what;
    EXPECT_EQ(extracted.err,
              "lfpack extract: the package " + s.Path("refused.lfpk") + " is refused by the reader: " + c.text + "\n")
        << c.what;
    EXPECT_FALSE(fs::exists(s.dir / "out")) << c.what;
  }
}

TEST(SetupInspect, ExtractNeverWritesOutsideTheFolder) {
  Scene s;
  const std::vector<std::string> paths = {"../escape.txt", "a/../../escape.txt",    "/escape.txt", "\\escape.txt",
                                          "C:escape.txt",  "a\\..\\..\\escape.txt", "ok/NUL.txt"};
  for (const std::string& path : paths) {
    lftest::PackageBuilder builder;
    builder.Add("setupui.exe", std::string("ui")).Add(path, std::string("outside"));
    WriteAll(s.dir / "crafted.lfpk", builder.Build());
    const std::vector<std::string> before = Names(s.dir);
    const LfpackRun run = s.Lfpack({"extract", s.Path("crafted.lfpk"), s.Path("box/inner")});
    EXPECT_EQ(run.code, 1) << path;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << path << ": " << run.err;
    EXPECT_EQ(Names(s.dir), before) << path;
    EXPECT_FALSE(fs::exists(s.dir / "box" / "inner")) << path;
    EXPECT_FALSE(fs::exists(s.root / "escape.txt")) << path;
  }
}

TEST(SetupInspect, ExtractRefusesAFolderThatIsNotEmptyOrNotAFolder) {
  Scene s;
  const std::string setup = s.Build("Setup.exe");
  WriteAll(s.dir / "full" / "keep.txt", Text("mine"));
  WriteAll(s.dir / "file.txt", Text("a file"));
  for (const char* target : {"full", "file.txt"}) {
    const LfpackRun run = s.Lfpack({"extract", setup, s.Path(target)});
    EXPECT_EQ(run.code, 1) << target;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(Names(s.dir / "full"), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(ReadAll(s.dir / "file.txt"), Text("a file"));
}

TEST(SetupInspect, CommandLineErrorsGiveExitCodeTwo) {
  Scene s;
  const std::vector<std::vector<std::string>> cases = {
      {"verify"}, {"verify", "a", "b"}, {"extract", "a"}, {"extract", "a", "b", "c"}, {"extract", "a", "b", "--fast"}};
  for (const auto& args : cases) {
    const LfpackRun run = s.Lfpack(args);
    EXPECT_EQ(run.code, 2) << args.size();
    EXPECT_TRUE(Contains(run.err, "lfpack " + args[0] + " FILE")) << run.err;
  }
  const LfpackRun missing = s.Lfpack({"verify", s.Path("missing.exe")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_TRUE(Contains(missing.out, "cannot read ") && Contains(missing.out, "\n1 problem\n")) << missing.out;
}

TEST(SetupInspect, CertificateTableCheck) {
  // A file of 128 bytes then a table of two entries, the first padded with zeros to 8 bytes.
  Bytes file(128, 0);
  for (const auto& [length, fill] : {std::pair<uint32_t, uint8_t>{13, 'a'}, {16, 'b'}}) {
    const size_t start = file.size();
    Append32(file, length);
    Append16(file, 0x0200);
    Append16(file, 0x0002);
    file.resize(start + length, fill);
    file.resize(start + ((length + 7) & ~7u), 0);
  }
  std::string problem;
  EXPECT_TRUE(setup_inspect::CheckCertificateTable(file, 128, 32, problem)) << problem;
  // Padding that is not zeros: the signing step refuses such a table as well.
  Bytes dirty = file;
  dirty[128 + 13] = 'x';
  EXPECT_FALSE(setup_inspect::CheckCertificateTable(dirty, 128, 32, problem));
  EXPECT_EQ(problem, "a WIN_CERTIFICATE is not padded with zeros to 8 bytes within the certificate table");
  const struct {
    uint32_t offset, size;
    const char* problem;
  } cases[] = {
      {128, 0, "data directory 4 does not describe a certificate table"},
      {132, 28, "the certificate table does not start on an 8-byte boundary"},
      {128, 40, "the certificate table runs past the end of the file"},
      {128, 16, "the certificate table does not end the file (16 bytes follow it)"},
      {120, 40, "a WIN_CERTIFICATE length (0) does not fit the certificate table"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(setup_inspect::CheckCertificateTable(file, c.offset, c.size, problem)) << c.problem;
    EXPECT_EQ(problem, c.problem);
  }
}

}  // namespace
