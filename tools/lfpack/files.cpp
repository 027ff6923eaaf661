/*
 * Reads whole input files, replaces output files in one step and compares paths. An output is
 * first written under a hidden name that carries the process id, then renamed, so a reader of the
 * final name does not see a half-written file. The process id also lets a later run recognise
 * leftovers of processes that are gone. The temporary file is registered for removal on
 * interruption before it exists, and that registration has to be dropped on every way out.
 */
#include "tools/lfpack/files.h"

#include <fstream>
#include <system_error>

#include "platform/long_paths.h"
#include "platform/process_probe.h"
#include "platform/remove_on_interrupt.h"
#include "platform/win32.h"
#include "tools/lfpack/paths.h"

namespace lfpack {

namespace fs = std::filesystem;

bool ReadInputFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  const fs::path file = PathFromUtf8(path);
  uint64_t expected = 0;
  const PathKind kind = KindOfPath(file, expected);
  if (kind == PathKind::kDirectory) {
    error = "cannot read " + path + ": it is a directory";
    return false;
  }
  if (kind == PathKind::kOther) {
    error = "cannot read " + path + ": not a regular file";
    return false;
  }
  // A missing path was let through above, so it is reported here as a file that cannot be opened.
  std::ifstream in(SystemPath(file), std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  out.clear();
  if (kind == PathKind::kFile) {
    // The size is only a hint for the allocation; the loop reads to the real end even if the file
    // has grown or shrunk.
    out.reserve(static_cast<size_t>(expected));
  }
  char piece[1 << 16];
  for (;;) {
    in.read(piece, sizeof(piece));
    const size_t n = static_cast<size_t>(in.gcount());
    out.insert(out.end(), piece, piece + n);
    // A short piece marks the end. A file of exactly 65536 bytes takes a second round that reads 0
    // bytes.
    if (n < sizeof(piece)) {
      break;
    }
  }
  // Reaching the end also sets the stream's fail bit, so only the bad bit tells a real read error.
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

namespace {

constexpr char kTempInfix[] = ".lfpack-";
constexpr char kTempSuffix[] = ".tmp";

// The process id in a temporary name of `out` (".NAME.lfpack-PID.tmp"), or 0 when `name` is none.
uint32_t TempNameProcess(const std::string& name, const std::string& outName) {
  const std::string prefix = "." + outName + kTempInfix;
  const size_t suffix = sizeof(kTempSuffix) - 1;
  // The length test demands at least one character between prefix and suffix and keeps the two
  // from overlapping. For the output `a.lfpk`, `.a.lfpk.lfpack-42.tmp` leaves "42".
  if (name.size() <= prefix.size() + suffix || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kTempSuffix) != 0) {
    return 0;
  }
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix);
  uint64_t pid = 0;
  for (char c : digits) {
    // Tested before multiplying, so the value stays far below 64-bit overflow. 4294967299 still
    // passes this test and is refused by the range check after the loop.
    if (c < '0' || c > '9' || pid > 0xFFFFFFFFu / 10) {
      return 0;
    }
    pid = pid * 10 + static_cast<uint64_t>(c - '0');
  }
  return digits.size() > 10 || pid > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(pid);
}

}  // namespace

fs::path TempPathBeside(const fs::path& out) {
  const fs::path target = SystemPath(out);
  const std::string name = "." + Utf8FromPath(target.filename()) + kTempInfix +
                           std::to_string(GetCurrentProcessId()) + kTempSuffix;
  return target.parent_path() / PathFromUtf8(name);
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
    // Files of this process and of running ones are left alone, since another run may be writing
    // the same output now. A directory with a matching name is left too.
    if (pid != 0 && pid != GetCurrentProcessId() && ProcessIsGone(pid) &&
        (entry.kind == PathKind::kFile || entry.kind == PathKind::kLink)) {
      RemoveFile(dir / entry.relative);
    }
  }
}

bool CommitTempFile(const fs::path& temp, const fs::path& out, std::string& error) {
  std::error_code ec;
  fs::rename(temp, SystemPath(out), ec);
  const bool renamed = !ec;
  if (!renamed) {
    RemoveFile(temp);
    error = "cannot write " + Utf8FromPath(out);
  }
  // Dropped only after the rename or removal, so an interruption before that still cleans up the
  // temporary file.
  ForgetRemoveOnInterrupt();
  return renamed;
}

bool WriteOutputFile(const std::string& out, const std::vector<uint8_t>& data, std::string& error) {
  const fs::path target = PathFromUtf8(out);
  const fs::path temp = TempPathBeside(target);
  RemoveStaleTempFiles(target);
  // A leftover with this process's own id, from an earlier process that had the same number, is
  // skipped by the stale-file pass and has to go here.
  RemoveFile(temp);
  RemoveOnInterrupt(temp);
  bool ok = false;
  {
    // The inner block ends the stream's life before the file is renamed or removed.
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    if (!file) {
      ForgetRemoveOnInterrupt();
      error = "cannot create a temporary file beside " + out;
      return false;
    }
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Buffered bytes may reach the disk only at the close, so the result is tested after it.
    file.close();
    ok = !file.fail();
  }
  if (!ok) {
    RemoveFile(temp);
    ForgetRemoveOnInterrupt();
    error = "cannot write " + out;
    return false;
  }
  return CommitTempFile(temp, target, error);
}

bool IsSameFile(const std::string& a, const std::string& b) {
  const fs::path x = PathFromUtf8(a);
  const fs::path y = PathFromUtf8(b);
  std::error_code ec;
  if (fs::exists(x, ec) && fs::exists(y, ec) && fs::equivalent(x, y, ec)) {
    return true;
  }
  // An output that does not exist yet has no file identity, so the resolved paths are compared
  // instead.
  return fs::weakly_canonical(x, ec) == fs::weakly_canonical(y, ec);
}

bool IsInsideDirectory(const std::string& path, const std::string& dir) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(PathFromUtf8(path), ec), ec);
  const fs::path d = fs::weakly_canonical(fs::absolute(PathFromUtf8(dir), ec), ec);
  const fs::path relative = p.lexically_relative(d);
  // For the directory `/a/b`, `/a/b/c` gives `c` and is inside, `/a/x` gives `../x` and is not.
  // The directory itself gives `.` and counts as inside. An empty result means that no relative
  // path exists, as between two drives.
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace lfpack
