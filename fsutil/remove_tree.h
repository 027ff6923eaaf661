// Deleting a directory with everything below it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/directory_handles.h"

// Deletes the directory at `path` with everything below it, depth first. The directory that holds
// `path` is opened by its path; everything below is reached relative to directories held open
// (platform/directory_handles.h) and no link is ever followed, also one that another process puts in
// place of a subdirectory while the walk runs: a link (an entry with the reparse-point attribute) is
// removed itself and never entered, so nothing outside the tree is deleted; a `path` that is itself a
// link to a directory loses only the link. Read-only files are deleted without their attributes being
// changed where the system allows it; elsewhere the attribute is cleared only on a file without other
// hard links (a read-only file with other links stays), so nothing outside changes through a hard link.
// True when `path` was no directory (nothing there, or a file, which is left alone) or when the
// directory was removed at the end; false when it is still there. One entry that cannot be deleted does
// not stop the walk. A deletion that fails because another process holds the entry (sharing violation,
// access denied, a directory not yet empty) is tried again after growing pauses, for at most
// kRemoveTreeBudgetMilliseconds in all per call. The walk keeps its pending directories on the heap, and in a very deep
// tree lets go of the handles of the shallowest ones (taken back later only when still the same directory), so any
// depth works.
bool RemoveTree(const std::wstring& path);

// How long RemoveTree retries deletions that another process blocks: a scanner holds a new file for a
// moment, not for longer.
inline constexpr uint64_t kRemoveTreeBudgetMilliseconds = 10000;

// RemoveTree with `budgetMilliseconds` in place of kRemoveTreeBudgetMilliseconds (0: no retry).
bool RemoveTreeWithin(const std::wstring& path, uint64_t budgetMilliseconds);

// RemoveTree of the directory `name` of the open directory `parent`, only when the directory found under
// that name is still `expected` (same volume and file number; `expected` itself need not be open): a
// link there is removed as a link, anything else leaves everything as it is and gives false.
bool RemoveTreeOf(const HeldDirectory& parent, const std::wstring& name, const HeldDirectory& expected);
