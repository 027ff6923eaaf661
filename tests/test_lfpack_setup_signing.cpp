// What `lfpack setup --sign-command` accepts from the signer and what it packs. A signed result must be
// the image given to the signer with a signature added: the same bytes but for the checksum and data
// directory 4, then the certificate table (well-formed WIN_CERTIFICATE entries) up to the file's end.
// The bytes packed for a signed payload file are the bytes checked, whatever happens on disk afterwards;
// a payload file its maker already signed is packed as it is. The signer is the tests' own
// (tests/signer.cpp), on both builds.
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
#include "package/index.h"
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

constexpr size_t kCertificateEntry = smallexe::kOpt + 112 + 4 * 8;
constexpr size_t kChecksum = smallexe::kOpt + 64;

std::string Signer(const std::string& mode) { return "\"" LF_TEST_SIGNER "\" " + mode; }

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const Bytes& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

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

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// A WIN_CERTIFICATE of revision 2.0 and type PKCS_SIGNED_DATA around `blob`, its length `length` (0: the
// header and the blob), padded with zeros to 8 bytes.
Bytes Certificate(size_t blob, uint32_t length = 0, uint16_t revision = 0x0200, uint16_t type = 0x0002) {
  Bytes entry(8, 0);
  entry.resize(8 + blob, 0x30);
  Put32(entry, 0, length != 0 ? length : static_cast<uint32_t>(entry.size()));
  entry[4] = static_cast<uint8_t>(revision), entry[5] = static_cast<uint8_t>(revision >> 8);
  entry[6] = static_cast<uint8_t>(type), entry[7] = static_cast<uint8_t>(type >> 8);
  entry.resize((entry.size() + 7) & ~size_t{7}, 0);
  return entry;
}

// `image` padded with zeros to 8 bytes, then `table`, data directory 4 pointing at it.
Bytes WithTable(Bytes image, const Bytes& table) {
  image.resize((image.size() + 7) & ~size_t{7}, 0);
  Put32(image, kCertificateEntry, static_cast<uint32_t>(image.size()));
  Put32(image, kCertificateEntry + 4, static_cast<uint32_t>(table.size()));
  image.insert(image.end(), table.begin(), table.end());
  return image;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SignedImage, OnlyTheGivenImageWithAWellFormedTableAddedIsAccepted) {
  const Bytes plain = smallexe::MakeImage({});
  const Bytes odd = smallexe::MakeImage({}, Bytes{1, 2, 3});  // an overlay: 3 bytes past an 8-byte boundary
  const Bytes one = Certificate(24);
  const struct {
    const char* what;
    Bytes before;
    Bytes after;
    const char* problem;  // nullptr: accepted
  } cases[] = {
      {"one entry", plain, WithTable(plain, one), nullptr},
      {"one entry, a new checksum", plain,
       [&] {
         Bytes b = WithTable(plain, one);
         Put32(b, kChecksum, 0x1234567);
         return b;
       }(),
       nullptr},
      {"zero padding after an odd end", odd, WithTable(odd, one), nullptr},
      {"an entry's length without its padding", plain, WithTable(plain, Certificate(21, 29)), nullptr},
      {"two entries", plain, WithTable(plain, Concat(one, Certificate(100))), nullptr},
      {"a table of 40 zero bytes", plain, WithTable(plain, Bytes(40, 0)), "gives the length 0"},
      {"64 KiB after the table", plain, Concat(WithTable(plain, one), Bytes(65536, 0x5A)),
       "holds 65536 bytes after its certificate table"},
      {"64 KiB counted in the table", plain, WithTable(plain, Concat(one, Bytes(65536, 0x5A))), "past the table's end"},
      {"an entry of header only", plain, WithTable(plain, Certificate(0)), "gives the length 8"},
      {"revision 1.0", plain, WithTable(plain, Certificate(24, 0, 0x0100)), "revision 0x100"},
      {"an X.509 entry", plain, WithTable(plain, Certificate(24, 0, 0x0200, 0x0001)), "type 0x1"},
      {"an entry longer than the table", plain, WithTable(plain, Certificate(24, 33)), "past the table's end"},
      {"padding that is not zero", plain,
       [&] {
         Bytes b = WithTable(plain, Certificate(21, 29));
         b.back() = 1;
         return b;
       }(),
       "not padded with zeros"},
      {"a byte of the image changed", plain,
       [&] {
         Bytes b = WithTable(plain, one);
         b[smallexe::kTextRaw] ^= 1;
         return b;
       }(),
       "differs from the file given to the signer at offset 0x400"},
      {"the image cut", odd, WithTable(plain, one), "differs from the file given to the signer"},
      {"a gap before the table", plain, WithTable(Concat(plain, Bytes(8, 0)), one), "not where the file given"},
      {"padding bytes that are not zero", odd,
       [&] {
         Bytes b = WithTable(odd, one);
         b[odd.size()] = 7;
         return b;
       }(),
       "not where the file given"},
      {"a table larger than the bound", plain, WithTable(plain, Certificate(lfpack::kMaxCertificateTableSize)),
       "more than 4 MiB"},
  };
  for (const auto& c : cases) {
    std::string problem;
    const bool accepted = lfpack::CheckSignedPayloadFile(c.before, c.after, problem);
    if (c.problem == nullptr) {
      EXPECT_TRUE(accepted) << c.what << ": " << problem;
    } else {
      EXPECT_FALSE(accepted) << c.what;
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }
  }
}

struct LfpackRun {
  int code = -1;
  std::string err;
};

// A small stub and a payload of three images (one by content only) and two other files.
struct Scene {
  lftest::TempDir temp;
  fs::path root = PathFromUtf8(WideToUtf8(temp.Path()));
  fs::path payload = root / "payload";
  std::string out = Utf8FromPath(root / "Setup.exe");

  Scene() {
    WriteAll(root / "stub.exe", smallexe::MakeImage(smallexe::SmallTable()));
    WriteAll(payload / "setupui.exe", smallexe::MakeImage({}));
    WriteAll(payload / "lib" / "helper.dll", smallexe::MakeImage({}, Bytes{'h'}));
    WriteAll(payload / "data" / "blob.bin", smallexe::MakeImage({}, Bytes{'b', 'l'}));
    WriteAll(payload / "data" / "readme.txt", Bytes{'r', 'e', 'a', 'd'});
  }

  LfpackRun Setup(const std::vector<std::string>& more) const {
    std::vector<std::string> args = {
        "setup", out, "--stub", Utf8FromPath(root / "stub.exe"), "--from", Utf8FromPath(payload)};
    args.insert(args.end(), more.begin(), more.end());
    const fs::path errPath = root / "err.txt";
    std::FILE* err = std::fopen(Utf8FromPath(errPath).c_str(), "w+b");
    LfpackRun run;
    if (err == nullptr) {
      ADD_FAILURE() << "cannot open " << Utf8FromPath(errPath);
      return run;
    }
    run.code = lfpack::RunCommandLine(args, stdout, err);
    std::fclose(err);
    for (uint8_t c : ReadAll(errPath)) {
      if (c != '\r') {
        run.err += static_cast<char>(c);
      }
    }
    fs::remove(errPath);
    return run;
  }
};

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

// `packed` is `original` as the tests' signer signs it: the same bytes up to its end once data directory
// 4 is cleared, then padding and the table.
void ExpectSignedCopyOf(const std::string& name, const Bytes& original, Bytes packed) {
  ASSERT_GT(packed.size(), original.size()) << name;
  for (size_t i = 0; i < 8; ++i) {
    packed[kCertificateEntry + i] = 0;
  }
  packed.resize(original.size());
  EXPECT_TRUE(packed == original) << name;
}

TEST(LfpackSetupSigning, SignedResultsThatAreNotTheImageWithASignatureAddedAreRefused) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> expected;
  } cases[] = {
      {"a table of 40 zero bytes",
       {"--sign-command", Signer("zero-table {file}")},
       {"the setup ", "gives the length 0"}},
      {"64 KiB after a valid table",
       {"--sign-command", Signer("append {file} 65536")},
       {"holds 65536 bytes after its certificate table"}},
      {"64 KiB counted in the table",
       {"--sign-command", Signer("append-in-table {file} 65536")},
       {"past the table's end"}},
      {"a byte of the image changed",
       {"--sign-command", Signer("body {file}")},
       {"differs from the file given to the signer at offset 0x20"}},
      {"5 MiB after a valid table",
       {"--sign-command", Signer("append {file} 5242880")},
       {"is larger than the file given to it"}},
      {"a payload file with a table of zeros",
       {"--sign-payload", "--sign-command", Signer("zero-table {file}")},
       {"the payload file data/blob.bin", "gives the length 0"}},
      {"a payload file changed in its body",
       {"--sign-payload", "--sign-command", Signer("body {file}")},
       {"the payload file data/blob.bin", "differs from the file given to the signer"}},
  };
  for (const auto& c : cases) {
    Scene s;
    const auto before = Snapshot(s.root);
    const LfpackRun run = s.Setup(c.options);
    EXPECT_EQ(run.code, 1) << c.what << ": " << run.err;
    EXPECT_EQ(run.err.rfind("lfpack setup: ", 0), 0u) << c.what << ": " << run.err;
    for (const std::string& text : c.expected) {
      EXPECT_NE(run.err.find(text), std::string::npos) << c.what << ": \"" << text << "\" in " << run.err;
    }
    EXPECT_TRUE(Snapshot(s.root) == before) << c.what << ": a file was written or changed";
    EXPECT_EQ(SigningFolders(), std::vector<std::string>{}) << c.what;
  }
}

// Each signing changes, in place, the signed copies that earlier signings left in the signing folder
// (as a signer's leftover process might, after its signer ended): what is packed is still what was
// checked.
TEST(LfpackSetupSigning, SignedPayloadCopiesArePackedAsChecked) {
  Scene s;
  const auto before = Snapshot(s.payload);
  const std::string log = Utf8FromPath(s.root / "outs.log");
  const LfpackRun run =
      s.Setup({"--sign-payload", "--sign-command", Signer("sign-spoil {file} {out} \"" + log + "\"")});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::map<std::string, Bytes> packed = PackedFiles(ReadAll(PathFromUtf8(s.out)));
  ASSERT_EQ(packed.size(), before.size());
  for (const auto& [name, original] : before) {
    ASSERT_EQ(packed.count(name), 1u) << name;
    if (name == "data/readme.txt") {
      EXPECT_TRUE(packed.at(name) == original) << name;
    } else {
      ExpectSignedCopyOf(name, original, packed.at(name));
    }
  }
  EXPECT_EQ(SigningFolders(), std::vector<std::string>{});
}

// Payload files that already carry a signature are packed byte for byte and never given to the signer;
// one line says how many (none with --quiet).
TEST(LfpackSetupSigning, PayloadFilesAlreadySignedAreKeptAsTheyAre) {
  for (const bool quiet : {false, true}) {
    Scene s;
    const Bytes vendor = WithTable(smallexe::MakeImage({}, Bytes{'v'}), Certificate(40));
    const Bytes runtime = WithTable(smallexe::MakeImage({}, Bytes{'r'}), Certificate(60));
    WriteAll(s.payload / "lib" / "vendor.dll", vendor);
    WriteAll(s.payload / "runtime.dll", runtime);
    const auto before = Snapshot(s.payload);
    const std::string log = Utf8FromPath(s.root / "signed.log");
    std::vector<std::string> options = {"--sign-payload", "--sign-command", Signer("count \"" + log + "\" {file}")};
    if (quiet) {
      options.push_back("--quiet");
    }
    const LfpackRun run = s.Setup(options);
    ASSERT_EQ(run.code, 0) << run.err;
    // Beside the lines that name each file signed and the closing summary, the count of the files kept.
    std::string notices;
    for (size_t at = 0; at < run.err.size();) {
      const size_t end = run.err.find('\n', at) == std::string::npos ? run.err.size() : run.err.find('\n', at) + 1;
      const std::string line = run.err.substr(at, end - at);
      if (line.rfind("lfpack setup: signing ", 0) != 0 && line.rfind("lfpack setup: wrote ", 0) != 0) {
        notices += line;
      }
      at = end;
    }
    EXPECT_EQ(notices, quiet ? "" : "lfpack setup: kept the signatures of 2 payload files already signed\n");
    EXPECT_EQ(run.err.find("signing lib/vendor.dll"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("signing runtime.dll"), std::string::npos) << run.err;
    const std::map<std::string, Bytes> packed = PackedFiles(ReadAll(PathFromUtf8(s.out)));
    EXPECT_TRUE(packed.at("lib/vendor.dll") == vendor);
    EXPECT_TRUE(packed.at("runtime.dll") == runtime);
    for (const char* name : {"setupui.exe", "lib/helper.dll", "data/blob.bin"}) {
      ExpectSignedCopyOf(name, before.at(name), packed.at(name));
    }
    // Three payload files and the setup were signed; neither signed DLL was given to the signer.
    const Bytes signings = ReadAll(PathFromUtf8(log));
    const std::string text(signings.begin(), signings.end());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
    EXPECT_EQ(text.find("vendor.dll"), std::string::npos) << text;
    EXPECT_EQ(text.find("runtime.dll"), std::string::npos) << text;
  }
}

}  // namespace
