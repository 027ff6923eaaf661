/*
 * Lists, checks and unpacks package files and setups, which are executables that carry a package
 * in their STAGE resource. The first two bytes of the input decide which kind it is; a setup is
 * then read whole into one set of facts that the later steps share. Listing prints those facts and
 * passes the stage to the common package printer. Verifying collects every problem it can reach
 * instead of stopping at the first. Extracting stops at the first problem, and goes through a
 * temporary copy for a setup because the extractor takes a file path. After a failed extraction,
 * what was unpacked is removed again.
 */
#include "tools/lfpack/inspect_commands.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "encoding/utf8.h"
#include "extract/extractor.h"
#include "fsutil/path.h"
#include "fsutil/remove_tree.h"
#include "fsutil/text.h"
#include "package/index.h"
#include "package/reader.h"
#include "platform/win32.h"
#include "tools/files/files.h"
#include "tools/lfpack/command_line.h"
#include "tools/lfpack/create_and_list.h"
#include "tools/package_check/package_check.h"
#include "tools/package_check/package_texts.h"
#include "tools/package_writer/entry_names.h"
#include "tools/platform/console_output.h"
#include "tools/platform/escaped_text.h"
#include "tools/platform/long_paths.h"
#include "tools/platform/paths.h"
#include "tools/platform/remove_on_interrupt.h"
#include "tools/platform/tool_files.h"
#include "tools/setup_builder/version_record.h"
#include "tools/setup_inspect/setup_inspect.h"

namespace lfpack {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using setup_inspect::DigestState;
using setup_inspect::SetupFacts;

// UTF-16 units as UTF-8 (an unpaired surrogate becomes U+FFFD), for text read from a version record.
std::string Utf8FromUnits(const std::u16string& units) {
  std::string text;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t code = units[i];
    // A high unit followed by a low one is a pair: D83D DE00 gives 10000 + (3D << 10) + 200 =
    // 1F600, all in hex. The bound on `i + 1` leaves a high unit at the very end to the next
    // branch.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      // The low unit has been used up; without this step it would come out again as U+FFFD.
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    AppendUtf8(text, code);
  }
  return text;
}

std::string VersionText(const uint16_t (&numbers)[4]) {
  return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]) + "." +
         std::to_string(numbers[3]);
}

std::string DigestText(const SetupFacts& facts) {
  switch (facts.digest) {
    case DigestState::kMatches:
      return "matches";
    case DigestState::kDiffers:
      return "differs";
    case DigestState::kAbsent:
      break;
  }
  return "absent";
}

// The path as the system reaches it at any length, as the wide text of the stub's file layer.
std::wstring SystemWide(const fs::path& path) { return Utf8ToWide(Utf8FromPath(SystemPath(path))); }

// The first two bytes of the file at `path` (fewer for a shorter file), read as every input is opened.
bool ReadHead(const std::string& path, Bytes& head, std::string& error) {
  InputFile file;
  std::string reason;
  if (!file.Open(PathFromUtf8(path), reason)) {
    error = "cannot read " + path + ": " + reason;
    return false;
  }
  head.assign(2, 0);
  size_t filled = 0;
  size_t got = 0;
  // Reads until both bytes are there or the file ends. An empty file gives an empty `head` and
  // still returns true, so it goes on as a package and is left to the package reader to judge.
  while (filled < head.size() && file.Read(head.data() + filled, head.size() - filled, got) && got > 0) {
    filled += got;
  }
  head.resize(filled);
  return true;
}

// Reads the setup at `path` (whole); false with "the setup PATH: reason".
bool LoadSetup(const std::string& path, SetupFacts& facts, std::string& error) {
  Bytes file;
  if (!ReadInputFile(PathFromUtf8(path), file, error)) {
    return false;
  }
  std::string reason;
  if (!setup_inspect::ReadSetup(std::move(file), facts, reason)) {
    error = "the setup " + path + ": " + reason;
    return false;
  }
  return true;
}

// A missing or unreadable record is printed as a fact of the setup and does not make the listing
// fail. The strings come from the file, so they are escaped before they reach the terminal.
void ListVersionRecord(const SetupFacts& facts, std::FILE* out) {
  if (!facts.hasVersionRecord) {
    WriteText(out, "versionRecord absent\n");
    return;
  }
  VersionFacts version;
  std::string problem;
  if (!ReadVersionRecord(facts.versionRecord, version, problem)) {
    WriteText(out, "versionRecord unreadable: " + problem + "\n");
    return;
  }
  WriteText(out, "fileVersion " + VersionText(version.fileVersion) + "\n");
  WriteText(out, "productVersion " + VersionText(version.productVersion) + "\n");
  for (const auto& [key, value] : version.strings) {
    WriteText(out,
              "versionString " + EscapedText(Utf8FromUnits(key)) + ": " + EscapedText(Utf8FromUnits(value)) + "\n");
  }
}

void ListIcon(const SetupFacts& facts, std::FILE* out) {
  // A damaged group is told apart from a missing one, and in both cases no image lines follow.
  if (!facts.hasIconGroup || facts.iconGroupDamaged) {
    WriteText(out, facts.hasIconGroup ? "icon damaged\n" : "icon absent\n");
    return;
  }
  for (const setup_inspect::IconImageFacts& image : facts.icons) {
    std::fprintf(out, "icon %ux%u %u bits %lu bytes", static_cast<unsigned>(image.width),
                 static_cast<unsigned>(image.height), static_cast<unsigned>(image.bitCount),
                 static_cast<unsigned long>(image.listedBytes));
    // Ends the line begun above. An image that the group lists but the setup does not hold is
    // named by its id.
    WriteText(out, image.present ? "\n" : " (image " + std::to_string(image.id) + " missing)\n");
  }
}

// Removes everything below the directory `dir` (left itself in place).
void EmptyDirectory(const fs::path& dir) {
  std::vector<TreeEntry> entries;
  std::error_code ec;
  ListFolder(dir, entries, ec);
  for (const TreeEntry& entry : entries) {
    const fs::path path = dir / entry.relative;
    // Only real directories are descended into; a link is removed as the entry it is, which leaves
    // its target alone.
    if (entry.kind == PathKind::kDirectory) {
      RemoveTree(SystemWide(path));
    } else {
      RemoveFile(path);
    }
  }
}

// A copy of a setup's package in the temporary directory, for the extractor, which reads a package file
// as the stub reads its own copy; removed when it goes away, and on an interruption.
class PackageCopy {
 public:
  PackageCopy() = default;
  // The object owns the file on disk; a second copy of it would remove the file while the first
  // still needs it.
  PackageCopy(const PackageCopy&) = delete;
  PackageCopy& operator=(const PackageCopy&) = delete;
  ~PackageCopy() {
    // The path is set only once this object has created the file, so a failed creation removes
    // nothing that belongs to someone else. The interrupt registration is dropped after the
    // removal, which leaves no moment without a clean-up.
    if (!path_.empty()) {
      RemoveFile(path_);
      ForgetRemoveOnInterrupt();
    }
  }

  bool Write(const Bytes& package, std::string& error) {
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    if (ec) {
      error = "no temporary directory for the package copy: " + ec.message();
      return false;
    }
    const std::string stem = "lfpack-extract-" + std::to_string(GetCurrentProcessId());
    // Tries `lfpack-extract-PID.lfpk`, then `-1` up to `-99` before the extension. A name in use
    // is passed over and its file left untouched; any other failure ends the search at once,
    // because another name would not help.
    for (int n = 0; n < 100; ++n) {
      const fs::path path = folder / PathFromUtf8(stem + (n == 0 ? "" : "-" + std::to_string(n)) + ".lfpk");
      NewFile file;
      bool taken = false;
      std::string reason;
      if (!file.Create(path, taken, reason)) {
        if (taken) {
          continue;
        }
        error = "cannot create the package copy " + Utf8FromPath(path) + ": " + reason;
        return false;
      }
      // Set before the first byte is written, so the destructor also removes a copy that was only
      // partly written.
      path_ = path;
      RemoveOnInterrupt(path_);
      if (!file.Write(package.data(), package.size()) || !file.Finish(reason)) {
        error = "cannot write the package copy " + Utf8FromPath(path) + (reason.empty() ? "" : ": " + reason);
        return false;
      }
      return true;
    }
    error = "cannot create a package copy in " + Utf8FromPath(folder);
    return false;
  }

  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

bool ListSetup(const std::string& path, std::vector<uint8_t> file, std::FILE* out, std::string& error) {
  SetupFacts facts;
  std::string reason;
  if (!setup_inspect::ReadSetup(std::move(file), facts, reason)) {
    error = "the setup " + path + ": " + reason;
    return false;
  }
  ListVersionRecord(facts, out);
  ListIcon(facts, out);
  // Without a stage the listing still goes on to the certificate line; the failure is returned
  // only after these facts are printed.
  if (facts.stageCount == 0) {
    WriteText(out, "stage absent\n");
  } else {
    std::fprintf(out, "stageSize %llu\n", static_cast<unsigned long long>(facts.stage.size()));
    WriteText(out, "stageSha256 " + setup_inspect::HexDigest(facts.stageSha256, sizeof(facts.stageSha256)) +
                       " STAGE_SHA256 " + DigestText(facts) + "\n");
  }
  if (facts.hasCertificateTable) {
    std::fprintf(out, "certificateTable offset %lu size %lu\n", static_cast<unsigned long>(facts.certificateOffset),
                 static_cast<unsigned long>(facts.certificateSize));
  } else {
    WriteText(out, "certificateTable absent\n");
  }
  if (facts.stageCount == 0) {
    error = "the setup " + path + " has no STAGE resource";
    return false;
  }
  size_t at = 0;
  // Serves the stage from memory the way a file would be read. `at` does not pass the stage's
  // size, so the subtraction cannot wrap, and at the end the count is 0.
  const auto read = [&facts, &at](uint8_t* buffer, size_t size) {
    const size_t n = std::min(size, facts.stage.size() - at);
    std::copy(facts.stage.begin() + static_cast<std::ptrdiff_t>(at),
              facts.stage.begin() + static_cast<std::ptrdiff_t>(at + n), buffer);
    at += n;
    return n;
  };
  return ListPackageFront(read, out, error);
}

// Returns one text for each problem, and an empty list when there is none. A file that cannot be
// read or parsed gives that single error, since no further check would have anything to work on.
std::vector<std::string> VerifyFile(const std::string& path) {
  std::vector<std::string> findings;
  Bytes head;
  std::string error;
  if (!ReadHead(path, head, error)) {
    return {error};
  }
  // A plain package has no resources to check, so decoding it is the whole test.
  if (!setup_inspect::LooksLikeExecutable(head.data(), head.size())) {
    Bytes package;
    if (!ReadInputFile(PathFromUtf8(path), package, error)) {
      return {error};
    }
    if (!CheckPackageDecodes(package.data(), package.size(), error)) {
      findings.push_back("the package does not extract: " + error);
    }
    return findings;
  }
  SetupFacts facts;
  if (!LoadSetup(path, facts, error)) {
    return {error};
  }
  if (facts.stageCount == 0) {
    findings.push_back("the setup has no STAGE resource");
  } else {
    // Several languages are reported without ending the checks; the digest and the package in
    // `facts.stage` are still examined.
    if (facts.stageCount > 1) {
      findings.push_back("the setup has STAGE in " + std::to_string(facts.stageCount) + " languages");
    }
    if (facts.digest == DigestState::kAbsent) {
      findings.push_back("the setup has no STAGE_SHA256 resource");
    } else if (facts.digest == DigestState::kDiffers) {
      // A stored digest of the wrong length also counts as differing, and then its length says
      // more than its value: 20 stored bytes give "STAGE_SHA256 is 20 bytes, not 32". With the
      // right length both digests are shown.
      findings.push_back(facts.storedDigest.size() != kSha256Size
                             ? "STAGE_SHA256 is " + std::to_string(facts.storedDigest.size()) + " bytes, not 32"
                             : "STAGE does not match STAGE_SHA256: STAGE hashes to " +
                                   setup_inspect::HexDigest(facts.stageSha256, kSha256Size) + ", STAGE_SHA256 holds " +
                                   setup_inspect::HexDigest(facts.storedDigest.data(), facts.storedDigest.size()));
    }
    // Runs whatever the digest check found, so a report can tell a wrong digest over a package
    // that decodes from a package that is itself damaged.
    if (!CheckPackageDecodes(facts.stage.data(), facts.stage.size(), error)) {
      findings.push_back("the package in STAGE does not extract: " + error);
    }
  }
  VersionFacts version;
  if (!facts.hasVersionRecord) {
    findings.push_back("the setup has no version record");
  } else if (!ReadVersionRecord(facts.versionRecord, version, error)) {
    findings.push_back(error);
  }
  // Only a damaged group or a missing image is a finding; a setup without any icon group passes.
  if (facts.iconGroupDamaged) {
    findings.push_back("the icon group IDI_APP is damaged");
  }
  for (const setup_inspect::IconImageFacts& image : facts.icons) {
    if (!image.present) {
      findings.push_back("the icon group IDI_APP lists image " + std::to_string(image.id) + ", which is missing");
    }
  }
  if (!facts.certificateProblem.empty()) {
    findings.push_back(facts.certificateProblem);
  }
  return findings;
}

bool ExtractFile(const std::string& path, const std::string& dir, bool noVerify, uint64_t& entries, uint64_t& bytes,
                 std::string& error) {
  // Both counts stay 0 on every failure and are filled in only after the extraction has succeeded.
  entries = 0;
  bytes = 0;
  Bytes head;
  if (!ReadHead(path, head, error)) {
    return false;
  }
  const bool isSetup = setup_inspect::LooksLikeExecutable(head.data(), head.size());
  SetupFacts facts;
  if (isSetup) {
    if (!LoadSetup(path, facts, error)) {
      return false;
    }
    if (facts.stageCount == 0) {
      error = "the setup " + path + " has no STAGE resource";
      return false;
    }
    // A missing digest is refused like a wrong one. `noVerify` lifts only this check; the package
    // must still be accepted by the reader and the extractor below.
    if (facts.digest != DigestState::kMatches && !noVerify) {
      error = "the setup " + path +
              (facts.digest == DigestState::kAbsent ? " has no STAGE_SHA256 resource"
                                                    : ": STAGE does not match STAGE_SHA256") +
              " (--no-verify extracts it all the same)";
      return false;
    }
  }
  // The destination: an empty directory, or nothing yet.
  const fs::path target = PathFromUtf8(dir);
  uint64_t size = 0;
  // What was there before is remembered in `kind`, because the clean-up after a failure depends on
  // it once the directory has been created.
  const PathKind kind = KindOfPath(target, size);
  if (kind == PathKind::kDirectory) {
    std::vector<TreeEntry> found;
    std::error_code ec;
    if (!ListFolder(target, found, ec)) {
      error = "cannot read the directory " + dir + ": " + ec.message();
      return false;
    }
    // Existing content is refused, so no file of the user's is overwritten, and the clean-up may
    // later empty the directory.
    if (!found.empty()) {
      error = "the directory " + dir + " is not empty";
      return false;
    }
  } else if (kind != PathKind::kMissing) {
    error = dir + " is not a directory";
    return false;
  }
  // The outermost folder this call creates: on a failure it goes with everything below it.
  fs::path created = target;
  // Climbs while the parent is missing too. For `a/b/c` where only `a` exists, `created` moves
  // from `a/b/c` to `a/b` and stops there. An existing target ends the loop at once, and `up ==
  // at` ends it at a root.
  for (fs::path at = target;;) {
    const fs::path up = at.parent_path();
    if (kind != PathKind::kMissing || up.empty() || up == at || KindOfPath(up, size) != PathKind::kMissing) {
      break;
    }
    created = up;
    at = up;
  }
  // Declared at function level so that the file outlives the extraction; each return below removes
  // it. For a plain package it stays empty and the input file is used directly.
  PackageCopy copy;
  if (isSetup && !copy.Write(facts.stage, error)) {
    return false;
  }
  const std::wstring package = SystemWide(isSetup ? copy.Path() : PathFromUtf8(path));
  PackageIndex index;
  IndexProblem refusal;
  // Done before any directory is made, so a package that the reader refuses leaves the destination
  // as it was. The index also supplies the totals returned at the end.
  if (!ReadPackageIndex(package, index, refusal)) {
    error =
        std::string("the package ") + (isSetup ? "in " : "") + path + " is refused by the reader: " + ToolText(refusal);
    return false;
  }
  const std::wstring destination = SystemWide(target);
  if (!EnsureDirectory(destination)) {
    error = "cannot create the directory " + dir;
    return false;
  }
  std::wstring reason;
  if (!ExtractPackage(package, destination, ProgressCallback(), CancelCallback(), reason)) {
    // A destination made by this call goes together with the parents made for it. One that already
    // existed was empty before, so only its content is removed and the directory stays.
    if (kind == PathKind::kMissing) {
      RemoveTree(SystemWide(created));
    } else {
      EmptyDirectory(target);
    }
    error = "the package " + std::string(isSetup ? "in " : "") + path + " does not extract: " + WideToUtf8(reason);
    return false;
  }
  entries = index.entries.size();
  bytes = index.unpackedTotal;
  return true;
}

int RunExtractCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::vector<std::string> operands;
  bool noVerify = false;
  for (const std::string& arg : args) {
    if (arg == "--no-verify") {
      noVerify = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      WriteText(err, "lfpack: bad option " + arg + "\n");
      PrintUsage(err);
      return 2;
    } else {
      operands.push_back(arg);
    }
  }
  // Counted after the options are taken out, so `--no-verify` does not disturb the number.
  if (operands.size() != 2) {
    PrintUsage(err);
    return 2;
  }
  uint64_t entries = 0;
  uint64_t bytes = 0;
  std::string error;
  if (!ExtractFile(operands[0], operands[1], noVerify, entries, bytes, error)) {
    WriteText(err, "lfpack extract: " + error + "\n");
    return 1;
  }
  std::fprintf(out, "extracted %llu entries, %llu bytes\n", static_cast<unsigned long long>(entries),
               static_cast<unsigned long long>(bytes));
  return 0;
}

int RunVerifyCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (args.size() != 1) {
    PrintUsage(err);
    return 2;
  }
  const std::vector<std::string> findings = VerifyFile(args[0]);
  // The findings are the command's result and go to `out`, also when the file could not be read;
  // `err` gets only the usage.
  for (const std::string& finding : findings) {
    WriteText(out, finding + "\n");
  }
  if (findings.empty()) {
    WriteText(out, "ok\n");
    return 0;
  }
  // The count closes the list, and exit code 1 lets a script notice a problem without reading the
  // text.
  WriteText(out, std::to_string(findings.size()) + (findings.size() == 1 ? " problem\n" : " problems\n"));
  return 1;
}

}  // namespace lfpack
