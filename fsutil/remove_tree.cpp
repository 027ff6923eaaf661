#include "fsutil/remove_tree.h"

#include <algorithm>
#include <vector>

#include "fsutil/path.h"
#include "platform/directory_handles.h"
#include "platform/verbatim.h"
#include "platform/win32.h"

namespace {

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

constexpr size_t kNoParent = static_cast<size_t>(-1);

// A directory of the walk, named by its parent (the entry below it on the work list, or the directory
// that holds the tree). Its parent stays below it on the list until it is done.
struct PendingDirectory {
  std::wstring name;
  size_t parent;
  HeldDirectory dir;  // open from the moment it is entered; let go early only in very deep trees
  bool entered;
  bool listed;
  bool keepsEntry;  // an entry of it could not be removed
};

// One removal: the work list over the directories held open, and the directory that holds the tree.
class TreeWalk {
 public:
  TreeWalk(HeldDirectory& top, RetryBudget& budget) : top_(top), budget_(budget) {}

  // Removes the directory `root` (held, the entry `name` of the top directory); true when it is gone.
  bool Run(const std::wstring& name, const HeldDirectory& root) {
    pending_.push_back({name, kNoParent, root, true, false, false});
    open_ = 1;
    bool rootRemoved = false;
    while (!pending_.empty()) {
      const size_t current = pending_.size() - 1;
      if (!pending_[current].entered) {
        Enter(current);
      } else if (!pending_[current].listed) {
        List(current);
      } else {
        const bool removed = Finish(current);
        const size_t parent = pending_.back().parent;
        pending_.pop_back();
        if (parent == kNoParent) {
          rootRemoved = removed;
        } else if (!removed) {
          pending_[parent].keepsEntry = true;
        }
      }
    }
    return rootRemoved;
  }

 private:
  // The open directory that holds `index` (the top directory for the root); null when it is lost.
  const HeldDirectory* ParentOf(size_t index) {
    const size_t parent = pending_[index].parent;
    if (parent == kNoParent) return &top_;
    PendingDirectory& holder = pending_[parent];
    if (!holder.dir.open) {
      // Let go in a deep tree: opened again from this directory, and only when it is still the same one.
      HeldDirectory reopened;
      if (!pending_[index].dir.open || !ReopenParentDirectory(pending_[index].dir, holder.dir, reopened)) {
        return nullptr;
      }
      holder.dir = reopened;
      Opened();
    }
    return &holder.dir;
  }

  // Counts one more open directory and lets go of the shallowest ones above the limit.
  void Opened() {
    ++open_;
    for (size_t i = 0; open_ > HeldDirectoryLimit() && i + 1 < pending_.size(); ++i) {
      if (pending_[i].dir.open) {
        CloseHeldDirectory(pending_[i].dir);
        --open_;
      }
    }
  }

  void Close(PendingDirectory& entry) {
    if (!entry.dir.open) return;
    CloseHeldDirectory(entry.dir);
    --open_;
  }

  // Opens a listed subdirectory relative to its parent. What is no longer a directory there (a link or
  // a file swapped in since the listing) is removed as it is and never entered.
  void Enter(size_t index) {
    pending_[index].entered = true;
    const HeldDirectory* parent = ParentOf(index);
    if (parent == nullptr) {
      Abandon(index);
      return;
    }
    HeldDirectory child;
    const ChildKind kind = OpenChildDirectory(*parent, pending_[index].name, child);
    if (kind == ChildKind::Directory) {
      pending_[index].dir = child;
      Opened();
      return;
    }
    bool gone = kind == ChildKind::Missing;
    if (kind == ChildKind::Link || kind == ChildKind::Other) {
      const std::wstring& name = pending_[index].name;
      gone = WithRetries([&] { return DeleteHeldChild(*parent, name); }, budget_, kind == ChildKind::Link);
    }
    const size_t holder = pending_[index].parent;
    pending_.pop_back();
    if (!gone) pending_[holder].keepsEntry = true;
  }

  // A directory whose parent could not be held again: nothing below it is touched.
  void Abandon(size_t index) {
    const size_t holder = pending_[index].parent;
    pending_.pop_back();
    if (holder != kNoParent) pending_[holder].keepsEntry = true;
  }

  // Lists a directory once: files and links go at once, subdirectories join the list above it.
  void List(size_t index) {
    pending_[index].listed = true;
    entries_.clear();
    if (!pending_[index].dir.open || !ListHeldDirectory(pending_[index].dir, entries_)) {
      pending_[index].keepsEntry = true;
      return;
    }
    for (const HeldEntry& entry : entries_) {
      if (entry.directory) {
        pending_.push_back({entry.name, index, HeldDirectory(), false, false, false});
        continue;
      }
      const HeldDirectory& dir = pending_[index].dir;
      if (!WithRetries([&] { return DeleteHeldChild(dir, entry.name); }, budget_, false)) {
        pending_[index].keepsEntry = true;
      }
    }
  }

  // Removes a directory whose entries have all been worked on; true when it is gone.
  bool Finish(size_t index) {
    const HeldDirectory* parent = ParentOf(index);
    PendingDirectory& entry = pending_[index];
    bool removed = false;
    if (parent != nullptr && entry.dir.open) {
      --open_;  // closed by the removal, whatever its result
      const bool retryNotEmpty = !entry.keepsEntry;
      removed =
          WithRetries([&] { return RemoveHeldDirectory(*parent, entry.name, entry.dir); }, budget_, retryNotEmpty);
    }
    Close(entry);
    return removed;
  }

  HeldDirectory& top_;
  RetryBudget& budget_;
  std::vector<PendingDirectory> pending_;
  std::vector<HeldEntry> entries_;
  size_t open_ = 0;
};

}  // namespace

bool RemoveTreeWithin(const std::wstring& path, uint64_t budgetMilliseconds) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return true;
  RetryBudget budget(budgetMilliseconds);
  std::wstring parentPath;
  std::wstring name;
  if (!SplitParent(path, parentPath, name)) return false;
  // The directory that holds the tree is taken as the caller names it; everything below it is reached
  // relative to held directories. The literal form keeps names such as "a." or "NUL" as they are.
  HeldDirectory top;
  if (!OpenDirectoryByPath(VerbatimDirectory(parentPath), top)) return false;
  HeldDirectory root;
  bool removed = false;
  // A link named by its path is removed as a link, also where opening it would follow it (Wine shows
  // a Unix link as a reparse point only when asked by path).
  const ChildKind kind =
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? ChildKind::Link : OpenChildDirectory(top, name, root);
  switch (kind) {
    case ChildKind::Directory: {
      TreeWalk walk(top, budget);
      removed = walk.Run(name, root);
      break;
    }
    case ChildKind::Link:
      // A link to a directory: the link goes, its target is never entered.
      removed = WithRetries([&] { return DeleteHeldChild(top, name); }, budget, true);
      break;
    case ChildKind::Missing:
    case ChildKind::Other:
      removed = true;  // gone meanwhile, or a file: left alone
      break;
    case ChildKind::Failed:
      removed = false;
      break;
  }
  CloseHeldDirectory(top);
  return removed;
}

bool RemoveTree(const std::wstring& path) { return RemoveTreeWithin(path, kRemoveTreeBudgetMilliseconds); }

bool RemoveTreeOf(const HeldDirectory& parent, const std::wstring& name, const HeldDirectory& expected) {
  RetryBudget budget(kRemoveTreeBudgetMilliseconds);
  HeldDirectory root;
  const ChildKind kind = OpenChildDirectory(parent, name, root);
  if (kind == ChildKind::Link) return WithRetries([&] { return DeleteHeldChild(parent, name); }, budget, true);
  if (kind != ChildKind::Directory) return kind == ChildKind::Missing;
  if (root.volume != expected.volume || root.file != expected.file) {
    CloseHeldDirectory(root);
    return false;
  }
  // The walk's top directory is the caller's; it is not closed here.
  HeldDirectory top = parent;
  TreeWalk walk(top, budget);
  return walk.Run(name, root);
}
