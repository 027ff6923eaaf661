#include "workdir/workdir.h"

#include <vector>

#include "encoding/decimal.h"
#include "fsutil/path.h"
#include "fsutil/remove_tree.h"
#include "platform/directory_handles.h"
#include "platform/ownership.h"
#include "platform/process_probe.h"
#include "platform/verbatim.h"
#include "platform/win32.h"

namespace {

// The name of a working directory: this prefix and the process id in decimal.
constexpr wchar_t kWorkDirPrefix[] = L"lfsetup-";

constexpr DWORD kTempPathCapacity = 1040;
// A temporary path that grows between two queries is asked for again, a few times at most.
constexpr int kTempPathAttempts = 4;

// The temporary path as the system reports it, or false when the query fails.
bool QueryTempPath(std::wstring& out) {
  wchar_t buffer[kTempPathCapacity];
  DWORD length = GetTempPathW(kTempPathCapacity, buffer);
  if (length == 0) return false;
  if (length < kTempPathCapacity) {
    out.assign(buffer, length);
    return true;
  }
  // Too long for the array: the call returned the size it needs (terminator included).
  for (int attempt = 0; attempt < kTempPathAttempts; ++attempt) {
    std::vector<wchar_t> larger(static_cast<size_t>(length) + 1);
    const DWORD capacity = static_cast<DWORD>(larger.size());
    const DWORD written = GetTempPathW(capacity, larger.data());
    if (written == 0) return false;
    if (written < capacity) {
      out.assign(larger.data(), written);
      return true;
    }
    length = written;
  }
  return false;
}

}  // namespace

std::wstring WorkDirPathFrom(const wchar_t* tempPath, uint32_t processId) {
  std::wstring root = tempPath == nullptr ? std::wstring(L".") : std::wstring(tempPath);
  while (!root.empty() && IsSeparator(root.back())) root.pop_back();
  return JoinPath(root, kWorkDirPrefix + std::to_wstring(processId));
}

std::wstring MakeWorkDirPath() {
  std::wstring temp;
  const bool ok = QueryTempPath(temp);
  return WorkDirPathFrom(ok ? temp.c_str() : nullptr, static_cast<uint32_t>(GetCurrentProcessId()));
}

namespace {

struct ListedEntry {
  std::wstring name;
  DWORD attributes;
};

// The entries a search on `pattern` lists, "." and ".." left out. The search is closed before anything
// is done with them.
void ListEntries(const std::wstring& pattern, std::vector<ListedEntry>& entries) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({name, found.dwFileAttributes});
  } while (FindNextFileW(search, &found) != FALSE);
  FindClose(search);
}

// The working directory this process made, held open from its creation until its removal (one per
// process: the stub makes one). On Windows the hold shares no deletion, so nobody can rename the
// directory away and put another one (or a junction) under its name while the run uses it.
struct WorkDirHold {
  bool held = false;
  std::wstring path;
  std::wstring name;
  HeldDirectory parent;
  HeldDirectory dir;
};
WorkDirHold workDirHold;

// Lets go of the hold; `dir` keeps saying which directory it was.
void ReleaseHold() {
  CloseHeldDirectory(workDirHold.dir);
  CloseHeldDirectory(workDirHold.parent);
  workDirHold.held = false;
}

// Holds the directory just made at `workDir`; false when it cannot be held as a real directory.
bool HoldWorkDir(const std::wstring& workDir) {
  std::wstring parentPath;
  if (!SplitParent(workDir, parentPath, workDirHold.name)) return false;
  workDirHold.path = workDir;
  if (!OpenDirectoryByPath(VerbatimDirectory(parentPath), workDirHold.parent)) return false;
  if (HoldChildDirectory(workDirHold.parent, workDirHold.name, workDirHold.dir) != ChildKind::Directory) {
    CloseHeldDirectory(workDirHold.parent);
    return false;
  }
  workDirHold.held = true;
  return true;
}

}  // namespace

bool CreateWorkDir(const std::wstring& workDir) {
  if (workDirHold.held) ReleaseHold();
  if (GetFileAttributesW(workDir.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // Left by an earlier run with the same id, or prepared by someone else: only a directory of the
    // user's own is emptied and used, never a link, a file or a directory of another user.
    if (!IsPrivateDirectory(workDir) || !RemoveTree(workDir)) return false;
  } else {
    const size_t separator = FindLastSeparator(workDir);
    if (separator != kNoPosition && separator > 0 && !EnsureDirectory(workDir.substr(0, separator))) return false;
  }
  // Made afresh: when something has taken the name meanwhile, this fails.
  if (!CreatePrivateDirectory(workDir)) return false;
  if (!HoldWorkDir(workDir)) {
    RemoveTree(workDir);
    return false;
  }
  return true;
}

bool RemoveWorkDir(const std::wstring& workDir) {
  if (!workDirHold.held || workDirHold.path != workDir) return RemoveTree(workDir);
  // Deletion needs the directory opened for it, which the hold does not share: the hold goes first, and
  // the removal then takes only the directory that was held, found again under its name.
  CloseHeldDirectory(workDirHold.dir);
  const bool removed = RemoveTreeOf(workDirHold.parent, workDirHold.name, workDirHold.dir);
  ReleaseHold();
  return removed;
}

bool ParseWorkDirName(const std::wstring& name, uint32_t& processId) {
  const std::wstring prefix = kWorkDirPrefix;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::wstring_view digits = std::wstring_view(name).substr(prefix.size());
  // Only the names this program writes: no leading zero.
  if (digits.size() > 1 && digits[0] == L'0') return false;
  uint64_t value = 0;
  if (!ParseDecimal(digits, 0xFFFFFFFFu, value)) return false;
  processId = static_cast<uint32_t>(value);
  return true;
}

void RemoveLeftoverWorkDirs(const std::wstring& workDir) {
  // The run's own name only serves to pass over its own directory.
  std::wstring root;
  std::wstring own;
  SplitParent(workDir, root, own);
  std::vector<ListedEntry> entries;
  ListEntries(JoinPath(root, std::wstring(kWorkDirPrefix) + L"*"), entries);
  for (const ListedEntry& entry : entries) {
    uint32_t processId = 0;
    if (entry.name == own || !ParseWorkDirName(entry.name, processId)) continue;
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      continue;
    }
    const std::wstring path = JoinPath(root, entry.name);
    if (!IsPrivateDirectory(path) || !ProcessIsGone(processId)) continue;
    RemoveTreeWithin(path, 0);
  }
}
