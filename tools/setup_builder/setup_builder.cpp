#include "tools/setup_builder/setup_builder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <system_error>

#include "package/index.h"
#include "package/names.h"
#include "platform/sha256.h"
#include "tools/files/files.h"
#include "tools/package_check/package_check.h"
#include "tools/package_check/package_texts.h"
#include "tools/package_writer/entry_names.h"
#include "tools/package_writer/package_writer.h"
#include "tools/peres/peres.h"
#include "tools/platform/console_output.h"
#include "tools/platform/escaped_text.h"
#include "tools/platform/long_paths.h"
#include "tools/platform/paths.h"
#include "tools/platform/tool_files.h"
#include "tools/setup_builder/icon_file.h"
#include "tools/setup_builder/version_record.h"
#include "tools/signing/sign_command.h"
#include "tools/signing/signed_image.h"

namespace lfpack {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using peres::Resource;
using peres::ResourceKey;

bool IsStageResource(const Resource& r) {
  return r.type == ResourceKey::Id(peres::kRtRcdata) && peres::KeyIsName(r.name, SharedName(kStageResourceName));
}

// Refuses a top-level entry stage.lfpk (the name of the setup's package copy) and a payload without a
// file setupui.exe at the top level (what the stub starts; found as Windows finds it, letter case not
// counting). `shownName` names the package in messages.
bool CheckTopLevelNames(const std::vector<std::string>& paths, const std::string& shownName, std::string& error) {
  const std::u16string stageCopy = SharedName(kStageCopyFileName);
  const std::u16string setupUi = SharedName(kSetupUiFileName);
  bool setupUiFound = false;
  bool setupUiFolder = false;
  for (const std::string& path : paths) {
    const size_t cut = path.find_first_of("/\\");
    const std::string top = path.substr(0, cut);
    if (SameNameOnWindows(top, stageCopy)) {
      error =
          "the payload has a top-level entry " + top + ", the name under which the setup writes its own package copy";
      return false;
    }
    if (SameNameOnWindows(top, setupUi)) {
      (cut == std::string::npos ? setupUiFound : setupUiFolder) = true;
    }
  }
  if (!setupUiFound) {
    error = "the package " + shownName +
            (setupUiFolder ? " holds setupui.exe as a folder, not a file" : " has no setupui.exe at its top level") +
            "; the setup starts it after extraction";
    return false;
  }
  return true;
}

// Judges the package as the Windows stub will meet it: its index with the stub's own parser, entry names
// Windows can hold as files of their own, the top-level names (CheckTopLevelNames), and the whole data
// decoded once with the stub's decoder.
bool CheckPackage(const Bytes& package, const std::string& shownName, std::string& error) {
  PackageIndex index;
  IndexProblem refusal;
  if (!ParsePackageIndex(package.data(), package.size(), index, refusal)) {
    error = "the package " + shownName + " is refused by the reader: " + ToolText(refusal);
    return false;
  }
  std::vector<std::string> paths;
  for (const PackageEntry& entry : index.entries) {
    paths.push_back(entry.path);
  }
  if (!CheckEntryNames(paths, error)) {
    error = "the package " + shownName + ": " + error;
    return false;
  }
  if (!CheckTopLevelNames(paths, shownName, error)) {
    return false;
  }
  if (package.size() > 0x7FFFFFFFu) {
    error = "the package is too large for one executable";
    return false;
  }
  std::string problem;
  if (!CheckPackageDecodes(package.data(), package.size(), problem)) {
    error = "the package " + shownName + " does not extract: " + problem;
    return false;
  }
  return true;
}

// Up to `limit` bytes from the start of the listed payload file `entry` (all of it with SIZE_MAX), read as
// the encoder reads it: not through a link, not from a FIFO, and only from the file the listing saw.
bool ReadListedFile(const EntrySource& entry, size_t limit, Bytes& out, std::string& error) {
  InputFile file;
  if (!OpenListedFile(entry, file, error)) {
    return false;
  }
  out.resize(static_cast<size_t>(std::min<uint64_t>(limit, entry.size)));
  size_t filled = 0;
  while (filled < out.size()) {
    size_t got = 0;
    if (!file.Read(out.data() + filled, out.size() - filled, got) || got == 0) {
      error = got == 0 ? "file changed while being packed: " + entry.name : "cannot read " + entry.name;
      return false;
    }
    filled += got;
  }
  return true;
}

// What the listing of --from alone decides, judged before anything is signed or encoded: the entry names
// (as the package writer judges them) and the top-level names (CheckTopLevelNames; `shownName` names the
// package).
bool CheckListing(const std::vector<EntrySource>& entries, const std::string& shownName, std::string& error) {
  std::vector<std::string> paths;
  for (const EntrySource& entry : entries) {
    paths.push_back(entry.name);
  }
  return CheckEntryNames(paths, error) && CheckTopLevelNames(paths, shownName, error);
}

// --sign-payload: every file of the payload that is an executable image (by content, not by name) is
// signed on a private copy in `folder`, checked, and the bytes checked are packed in place of the
// original: they are held in `held` (the entries point at them), never read again from the signing
// folder, where a leftover process of the signer could still change them. A file that already carries
// a signature (a non-empty data directory 4: a vendor's DLL, the C++ runtime) is packed as it is, so
// that its maker's signature stays; `kept` counts them. The payload's names are judged before the first
// signing. The author's folder is never changed.
bool SignPayloadEntries(const SetupOptions& o, SigningFolder& folder, std::vector<EntrySource>& entries,
                        std::list<Bytes>& held, size_t& kept, size_t& signedFiles, std::string& error) {
  for (EntrySource& entry : entries) {
    Bytes start;
    if (!ReadListedFile(entry, 64 * 1024, start, error)) {
      return false;
    }
    ImageFacts facts;
    if (!ReadImageFacts(start, facts)) {
      continue;
    }
    if (facts.certificateSize != 0) {
      ++kept;
      continue;
    }
    Bytes original;
    if (!ReadListedFile(entry, SIZE_MAX, original, error)) {
      return false;
    }
    const std::string shown = "the payload file " + entry.name;
    Bytes signedData;
    fs::path signedFile;
    if (o.pack.notices != nullptr) {
      WriteText(o.pack.notices, "lfpack setup: signing " + EscapedText(entry.name) + "\n");
    }
    ++signedFiles;
    if (!SignFile(o.sign, o.signTimeout, folder, Utf8FromPath(entry.file.filename()), shown, original, signedData,
                  signedFile, error)) {
      return false;
    }
    std::string problem;
    if (!CheckSignedPayloadFile(original, signedData, problem)) {
      error = shown + " signed by " + ShownSigner(o.sign) + " (exit code 0) " + problem;
      return false;
    }
    held.push_back(std::move(signedData));
    entry.content = &held.back();
    entry.size = held.back().size();
    entry.file.clear();
  }
  return true;
}

// The package: packed from --from in memory (the listing judged first, then its executables signed with
// --sign-payload: `signedFiles` counts the ones signed, `kept` the ones already signed), or read from
// --package.
bool LoadPayload(const SetupOptions& o, SigningFolder& folder, Bytes& package, size_t& kept, size_t& signedFiles,
                 std::string& error) {
  kept = 0;
  if (!o.from.empty()) {
    const std::string shownName = "packed from " + Utf8FromPath(o.from);
    std::list<Bytes> held;  // the signed copies, packed from memory
    const EntryEditor edit = [&](std::vector<EntrySource>& entries, std::string& problem) {
      return CheckListing(entries, shownName, problem) &&
             (!o.signPayload || SignPayloadEntries(o, folder, entries, held, kept, signedFiles, problem));
    };
    return PackDirectory(o.from, o.pack, package, error, edit) && CheckPackage(package, shownName, error);
  }
  return ReadInputFile(o.package, package, error) && CheckPackage(package, Utf8FromPath(o.package), error);
}

// Refuses an output path that would destroy an input or land inside the payload.
bool CheckOutputPath(const SetupOptions& o, std::string& error) {
  const std::string out = Utf8FromPath(o.out);
  if (IsSameFile(o.out, o.stub)) {
    error = "the output file " + out + " is the stub itself";
    return false;
  }
  for (const auto& [option, input] : {std::pair<const char*, const fs::path*>{"--icon", &o.icon},
                                      std::pair<const char*, const fs::path*>{"--package", &o.package}}) {
    if (!input->empty() && IsSameFile(o.out, *input)) {
      error = "the output file " + out + " is the same file as " + option + " " + Utf8FromPath(*input);
      return false;
    }
  }
  uint64_t size = 0;
  if (!o.from.empty()) {
    const std::string from = Utf8FromPath(o.from);
    if (KindOfPath(o.from, size) != PathKind::kDirectory) {
      error = "--from " + from + " is not a directory";
      return false;
    }
    if (IsInsideDirectory(o.out, o.from)) {
      error = "the output file " + out + " lies inside the payload directory " + from;
      return false;
    }
  }
  if (KindOfPath(o.out, size) == PathKind::kDirectory) {
    error = "the output path " + out + " is a directory";
    return false;
  }
  return true;
}

// Reads the stub and its resources; refuses a stub without exactly one STAGE. An executable that is no
// stub at all is told what --stub takes.
bool LoadStub(const fs::path& path, peres::Image& image, std::vector<Resource>& resources, std::string& error) {
  Bytes file;
  if (!ReadInputFile(path, file, error)) {
    return false;
  }
  const std::string stub = "the stub " + Utf8FromPath(path);
  const std::string notAStub = "; it is not a Lumenfold stub: --stub takes LumenfoldSetup.exe from the kit";
  if (!peres::OpenImage(std::move(file), image, error) || !peres::ReadResources(image, resources, error)) {
    error = stub + ": " + error + notAStub;
    return false;
  }
  const size_t stages = static_cast<size_t>(std::count_if(resources.begin(), resources.end(), IsStageResource));
  if (stages == 0) {
    error = stub + " has no STAGE resource" + notAStub;
    return false;
  }
  if (stages > 1) {
    error = stub + " has STAGE in more than one language";
    return false;
  }
  return true;
}

bool LoadIcon(const fs::path& path, std::vector<IconImage>& icon, std::string& error) {
  Bytes file;
  if (!ReadInputFile(path, file, error)) {
    return false;
  }
  if (!ParseIconFile(file, icon, error)) {
    error = Utf8FromPath(path) + ": " + error;
    return false;
  }
  return true;
}

// STAGE becomes the package, STAGE_SHA256 its digest, in STAGE's language.
bool ReplaceStage(std::vector<Resource>& resources, Bytes package, std::string& error) {
  uint8_t digest[kSha256Size];
  if (!Sha256(package.data(), package.size(), digest)) {
    error = "the system cannot compute the SHA-256 of the package";
    return false;
  }
  auto stage = std::find_if(resources.begin(), resources.end(), IsStageResource);
  const uint16_t language = stage->language;
  stage->data = std::move(package);
  const std::u16string digestName = SharedName(kStageDigestResourceName);
  std::erase_if(resources, [&](const Resource& r) {
    return r.type == ResourceKey::Id(peres::kRtRcdata) && peres::KeyIsName(r.name, digestName);
  });
  resources.push_back(Resource{ResourceKey::Id(peres::kRtRcdata), ResourceKey::Name(digestName), language, 0,
                               Bytes(digest, digest + kSha256Size)});
  return true;
}

bool ApplyVersion(std::vector<Resource>& resources, const SetupOptions& o, std::string& error) {
  if (!o.version.setNumbers && o.version.strings.empty()) {
    return true;
  }
  auto version = std::find_if(resources.begin(), resources.end(), [](const Resource& r) {
    return r.type == ResourceKey::Id(peres::kRtVersion) && r.name == ResourceKey::Id(1);
  });
  if (version == resources.end()) {
    error = "the stub " + Utf8FromPath(o.stub) + " has no version record";
    return false;
  }
  Bytes record;
  if (!EditVersionRecord(version->data, o.version, record, error)) {
    return false;
  }
  version->data = std::move(record);
  return true;
}

// The entries and payload bytes of a package CheckPackage accepted, and its size.
void Count(const Bytes& package, OutputTotals& totals) {
  PackageIndex index;
  IndexProblem ignored;
  if (ParsePackageIndex(package.data(), package.size(), index, ignored)) {
    totals.entries = index.entries.size();
    totals.payloadBytes = index.unpackedTotal;
  }
  totals.packageBytes = package.size();
}

// --sign-command on the finished setup: signed on a private copy, then checked against what was built.
bool SignSetup(const SetupOptions& o, SigningFolder& folder, Bytes& setup, std::string& error) {
  const std::string out = Utf8FromPath(o.out);
  const std::string shown = "the setup " + out;
  Bytes signedSetup;
  fs::path signedFile;
  if (o.pack.notices != nullptr) {
    WriteText(o.pack.notices, "lfpack setup: signing " + out + "\n");
  }
  if (!SignFile(o.sign, o.signTimeout, folder, Utf8FromPath(o.out.filename()), shown, setup, signedSetup, signedFile,
                error)) {
    return false;
  }
  std::string problem;
  if (!CheckSignedSetup(setup, signedSetup, problem)) {
    error = shown + " signed by " + ShownSigner(o.sign) + " (exit code 0) " + problem;
    return false;
  }
  setup = std::move(signedSetup);
  return true;
}

}  // namespace

bool BuildSetup(const SetupOptions& o, std::FILE* err, SetupReport& report, std::string& error) {
  const bool signing = !o.sign.arguments.empty();
  peres::Image image;
  std::vector<Resource> resources;
  std::vector<IconImage> icon;
  Bytes package;
  SigningFolder folder;
  // The temporary output is made before any work: an output that may not be replaced, or a folder that
  // cannot be written, is found before packing and signing.
  TempOutput out;
  if (!CheckOutputPath(o, error) || !out.Create(o.out, error) || !LoadStub(o.stub, image, resources, error) ||
      (!o.icon.empty() && !LoadIcon(o.icon, icon, error))) {
    return false;
  }
  if (!icon.empty() && !ReplaceIconGroup(resources, icon, error)) {
    error = "the stub " + Utf8FromPath(o.stub) + ": " + error;
    return false;
  }
  size_t kept = 0;
  if (!ApplyVersion(resources, o, error) || (signing && !folder.Create(error)) ||
      !LoadPayload(o, folder, package, kept, report.signedFiles, error)) {
    return false;
  }
  Count(package, report.totals);
  if (!ReplaceStage(resources, std::move(package), error)) {
    return false;
  }
  Bytes output;
  bool removedSignature = false;
  if (!peres::WriteImage(image, resources, output, removedSignature, error)) {
    return false;
  }
  if (removedSignature) {
    std::fprintf(err, "lfpack setup: the stub's signature (certificate table) is removed; %s\n",
                 signing ? "--sign-command signs the setup anew" : "sign the setup anew");
  }
  // Nothing is under the output's name before it is signed: the signed bytes go through the temporary
  // file beside it.
  if (signing && !SignSetup(o, folder, output, error)) {
    return false;
  }
  report.signedFiles += signing ? 1 : 0;
  report.totals.bytes = output.size();
  ImageFacts facts;
  report.certificateTable = ReadImageFacts(output, facts) && HasCertificateTable(output, facts);
  if (!out.Write(output.data(), output.size())) {
    error = out.WriteError();
    return false;
  }
  if (!out.Commit(error)) {
    return false;
  }
  if (kept != 0 && o.pack.notices != nullptr) {
    WriteText(o.pack.notices, "lfpack setup: kept the " + std::string(kept == 1 ? "signature" : "signatures") + " of " +
                                  std::to_string(kept) + " payload " + (kept == 1 ? "file" : "files") +
                                  " already signed\n");
  }
  return true;
}

}  // namespace lfpack
