#include "tools/files/files.h"

#include <random>
#include <system_error>

#include "encoding/decimal.h"
#include "fsutil/text.h"
#include "platform/ownership.h"
#include "platform/process_probe.h"
#include "platform/win32.h"
#include "tools/platform/file_link.h"
#include "tools/platform/long_paths.h"
#include "tools/platform/paths.h"
#include "tools/platform/remove_on_interrupt.h"

namespace lfpack {

namespace fs = std::filesystem;

bool ReadInputFile(const fs::path& path, std::vector<uint8_t>& out, std::string& error) {
  const std::string shown = Utf8FromPath(path);
  InputFile file;
  std::string reason;
  if (!file.Open(path, reason)) {
    error = "cannot read " + shown + ": " + reason;
    return false;
  }
  out.clear();
  out.reserve(static_cast<size_t>(file.Size()));
  uint8_t piece[1 << 16];
  for (;;) {
    size_t got = 0;
    if (!file.Read(piece, sizeof(piece), got)) {
      error = "cannot read " + shown;
      return false;
    }
    if (got == 0) {
      return true;
    }
    out.insert(out.end(), piece, piece + got);
  }
}

namespace {

constexpr char kTempInfix[] = ".lfpack-";
constexpr char kTempSuffix[] = ".tmp";
// Names tried for one output: the plain one, then ones with a random number, which nobody can foresee.
constexpr int kTempNameAttempts = 100;
// The longest name of one file or folder that the file systems lfpack writes to take: 255 bytes on
// POSIX ones, 255 UTF-16 units on Windows (a path's native units on each).
constexpr size_t kMaxNameLength = 255;

// The process id in a temporary name of `out` (".NAME.lfpack-PID.tmp" or ".NAME.lfpack-PID-N.tmp", or
// the short form ".lfpack-PID.tmp" or ".lfpack-PID-N.tmp" used when NAME is too long), or 0 when `name`
// is none.
uint32_t TempNameProcess(const std::string& name, const std::string& outName) {
  const size_t suffix = sizeof(kTempSuffix) - 1;
  for (const std::string& prefix : {"." + outName + kTempInfix, std::string(kTempInfix)}) {
    if (name.size() <= prefix.size() + suffix || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kTempSuffix) != 0) {
      continue;
    }
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix);
    const size_t dash = middle.find('-');
    uint64_t pid = 0;
    uint64_t number = 0;
    if (ParseDecimal(middle.substr(0, dash), 0xFFFFFFFFu, pid) &&
        (dash == std::string::npos || ParseDecimal(middle.substr(dash + 1), UINT64_MAX, number))) {
      return static_cast<uint32_t>(pid);
    }
  }
  return 0;
}

// The temporary name of `out` for this process: attempt 0 is `.NAME.lfpack-PID.tmp`, later ones carry a
// random number. It lies beside the system's form of `out` (tools/platform/long_paths.h), so that creating,
// renaming and removing it reach a folder of any path length.
// When that name would pass the file system's limit on a name's length, the short form without NAME is
// used.
fs::path TempName(const fs::path& out, int attempt, std::random_device& random) {
  const fs::path target = SystemPath(out);
  std::string tail = kTempInfix + std::to_string(GetCurrentProcessId());
  if (attempt > 0) {
    const uint64_t number = (static_cast<uint64_t>(random()) << 32) | random();
    tail += "-" + std::to_string(number);
  }
  tail += kTempSuffix;
  const fs::path named = PathFromUtf8("." + Utf8FromPath(target.filename()) + tail);
  return target.parent_path() / (named.native().size() <= kMaxNameLength ? named : PathFromUtf8(tail));
}

}  // namespace

bool CheckOutputTarget(const fs::path& out, std::string& error) {
  const fs::path target = SystemPath(out);
  const std::string shown = Utf8FromPath(out);
  if (IsLink(target)) {
    error = "the output " + shown + " is a link; lfpack writes only a new file or over a regular file";
    return false;
  }
  uint64_t size = 0;
  switch (KindOfPath(target, size)) {
    case PathKind::kDirectory:
      error = "the output path " + shown + " is a directory";
      return false;
    case PathKind::kOther:
    case PathKind::kLink:
      error = "the output " + shown +
              " is not a regular file (a FIFO, device or socket); lfpack writes only a "
              "new file or over a regular file";
      return false;
    case PathKind::kMissing:
    case PathKind::kFile:
      break;
  }
  return true;
}

void RemoveStaleTempFiles(const fs::path& out) {
  const fs::path target = SystemPath(out);
  const std::string outName = Utf8FromPath(target.filename());
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::vector<TreeEntry> found;
  std::error_code ec;
  ListFolder(dir, found, ec);
  for (const TreeEntry& entry : found) {
    const uint32_t pid = TempNameProcess(Utf8FromPath(entry.relative), outName);
    // Only this user's own leftovers: run by the superuser in a shared folder, lfpack must not remove
    // another user's files that merely carry such a name.
    if (pid != 0 && pid != GetCurrentProcessId() && ProcessIsGone(pid) &&
        (entry.kind == PathKind::kFile || entry.kind == PathKind::kLink) &&
        IsOwnedByCurrentUser(Utf8ToWide(Utf8FromPath(dir / entry.relative)))) {
      RemoveFile(dir / entry.relative);
    }
  }
}

TempOutput::~TempOutput() { Discard(); }

bool TempOutput::Create(const fs::path& out, std::string& error) {
  Discard();
  if (!CheckOutputTarget(out, error)) {
    return false;
  }
  RemoveStaleTempFiles(out);
  out_ = out;
  std::random_device random;
  std::string reason;
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const fs::path temp = TempName(out, attempt, random);
    bool taken = false;
    if (file_.Create(temp, taken, reason)) {
      temp_ = temp;
      open_ = true;
      // Armed only now: an interruption must never remove a name this process did not create.
      RemoveOnInterrupt(temp_);
      return true;
    }
    if (!taken) {
      break;
    }
  }
  error = "cannot create a temporary file beside " + Utf8FromPath(out) + ": " + reason;
  return false;
}

bool TempOutput::Write(const uint8_t* data, size_t size) { return open_ && file_.Write(data, size); }

bool TempOutput::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
  return open_ && file_.WriteAt(offset, data, size);
}

std::string TempOutput::WriteError() const {
  const std::string& reason = file_.WriteFailure();
  return "cannot write " + Utf8FromPath(out_) + (reason.empty() ? std::string() : ": " + reason);
}

bool TempOutput::Commit(std::string& error) {
  if (!open_) {
    error = "cannot write " + Utf8FromPath(out_);
    return false;
  }
  // What took the output's name while the work ran is judged again: the rename replaces only a regular
  // file.
  if (!CheckOutputTarget(out_, error)) {
    Discard();
    return false;
  }
  std::string reason;
  bool ok = file_.Finish(reason);
  if (ok) {
    std::error_code ec;
    fs::rename(temp_, SystemPath(out_), ec);
    ok = !ec;
    reason = ec.message();
  }
  if (!ok) {
    Discard();
    error = "cannot write " + Utf8FromPath(out_) + (reason.empty() ? std::string() : ": " + reason);
    return false;
  }
  open_ = false;
  ForgetRemoveOnInterrupt();
  return true;
}

void TempOutput::Discard() {
  if (!open_) {
    return;
  }
  file_.Close();
  RemoveFile(temp_);
  ForgetRemoveOnInterrupt();
  open_ = false;
}

bool WriteOutputFile(const fs::path& out, const std::vector<uint8_t>& data, std::string& error) {
  TempOutput output;
  if (!output.Create(out, error)) {
    return false;
  }
  if (!output.Write(data.data(), data.size())) {
    error = output.WriteError();
    output.Discard();
    return false;
  }
  return output.Commit(error);
}

bool IsSameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec)) {
    return true;
  }
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

bool IsInsideDirectory(const fs::path& path, const fs::path& dir) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  const fs::path d = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  const fs::path relative = p.lexically_relative(d);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace lfpack
