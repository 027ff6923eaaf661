#include "fsutil/remove_tree.h"

#include <algorithm>
#include <vector>

#include "fsutil/path.h"
#include "platform/verbatim.h"
#include "platform/win32.h"

namespace {

constexpr uint64_t kRemoveTreeBudgetMilliseconds = 10000;
// Pauses between two attempts on the same entry: doubled after each, up to the longest.
constexpr DWORD kFirstPauseMilliseconds = 10;
constexpr DWORD kLongestPauseMilliseconds = 1000;

// The time one removal may still spend waiting for entries that other processes hold.
class RetryBudget {
 public:
  explicit RetryBudget(uint64_t milliseconds) : start_(GetTickCount64()), milliseconds_(milliseconds) {}
  uint64_t Remaining() const {
    const uint64_t spent = GetTickCount64() - start_;
    return spent >= milliseconds_ ? 0 : milliseconds_ - spent;
  }

 private:
  uint64_t start_;
  uint64_t milliseconds_;
};

// Runs `attempt` (a deletion that sets the last error when it fails) until it succeeds. A failure that
// another process may soon lift (a scanner holding the file open, a deletion still pending) is tried
// again after a pause while the budget lasts; any other failure ends at once. `retryNotEmpty` is false
// for a directory that is known to keep an entry: waiting cannot empty it.
template <typename Attempt>
bool WithRetries(Attempt attempt, RetryBudget& budget, bool retryNotEmpty) {
  DWORD pause = kFirstPauseMilliseconds;
  for (;;) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    const bool passing = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                         (error == ERROR_DIR_NOT_EMPTY && retryNotEmpty);
    if (!passing) return false;
    const uint64_t remaining = budget.Remaining();
    if (remaining == 0) return false;
    Sleep(static_cast<DWORD>(std::min<uint64_t>(pause, remaining)));
    pause = std::min(pause * 2, kLongestPauseMilliseconds);
  }
}

bool RemoveDirectoryWithRetries(const std::wstring& path, RetryBudget& budget, bool retryNotEmpty) {
  return WithRetries([&] { return RemoveDirectoryW(path.c_str()) != FALSE; }, budget, retryNotEmpty);
}

bool DeleteFileWithRetries(const std::wstring& path, RetryBudget& budget) {
  return WithRetries([&] { return DeleteFileW(path.c_str()) != FALSE; }, budget, false);
}

struct ListedEntry {
  std::wstring name;
  DWORD attributes;
};

// The entries a search on `pattern` lists, "." and ".." left out. The search is closed before anything
// is done with them. False when the search cannot be started.
bool ListEntries(const std::wstring& pattern, std::vector<ListedEntry>& entries) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({name, found.dwFileAttributes});
  } while (FindNextFileW(search, &found) != FALSE);
  FindClose(search);
  return true;
}

// Deletes an entry that is not walked into: a file, or a link of either kind.
bool RemoveLeaf(const std::wstring& path, DWORD attributes, RetryBudget& budget) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // Links are removed themselves; their attributes are never changed (that could reach the target).
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectoryWithRetries(path, budget, true);
    return DeleteFileWithRetries(path, budget);
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileWithRetries(path, budget);
}

// A directory of the walk. Its parent stays below it on the work list until it is done.
struct PendingDirectory {
  std::wstring path;
  size_t parent;
  bool listed;
  bool keepsEntry;  // an entry of it could not be removed
};

bool RemoveTreeAt(const std::wstring& root, RetryBudget& budget) {
  const DWORD attributes = GetFileAttributesW(root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return true;
  // A link to a directory: the link goes, its target is never entered.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return RemoveDirectoryWithRetries(root, budget, true);

  // Depth first over an explicit work list: a directory is listed once (files and links go at once,
  // subdirectories join the list above it), and removed when everything above it on the list is gone.
  constexpr size_t kNoParent = static_cast<size_t>(-1);
  std::vector<PendingDirectory> pending;
  pending.push_back({root, kNoParent, false, false});
  bool rootRemoved = false;
  std::vector<ListedEntry> entries;
  while (!pending.empty()) {
    const size_t current = pending.size() - 1;
    if (!pending[current].listed) {
      pending[current].listed = true;
      const std::wstring dir = pending[current].path;
      entries.clear();
      if (!ListEntries(JoinPath(dir, L"*"), entries)) pending[current].keepsEntry = true;
      for (const ListedEntry& entry : entries) {
        const std::wstring child = JoinPath(dir, entry.name);
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
          pending.push_back({child, current, false, false});
        } else if (!RemoveLeaf(child, entry.attributes, budget)) {
          pending[current].keepsEntry = true;
        }
      }
      continue;
    }
    const PendingDirectory done = std::move(pending.back());
    pending.pop_back();
    const bool removed = RemoveDirectoryWithRetries(done.path, budget, !done.keepsEntry);
    if (done.parent == kNoParent) {
      rootRemoved = removed;
    } else if (!removed) {
      pending[done.parent].keepsEntry = true;
    }
  }
  return rootRemoved;
}

}  // namespace

bool RemoveTreeWithin(const std::wstring& path, uint64_t budgetMilliseconds) {
  // The walk goes below the literal form of the path, so that names the system would otherwise trim or
  // take as devices ("a.", "b ", "NUL .") are removed as they are.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return true;
  RetryBudget budget(budgetMilliseconds);
  return RemoveTreeAt(VerbatimDirectory(path), budget);
}

bool RemoveTree(const std::wstring& path) { return RemoveTreeWithin(path, kRemoveTreeBudgetMilliseconds); }
