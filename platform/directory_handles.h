// Directories held open while a tree below them is taken apart. Every entry is reached relative to a
// directory that is already open, never again through a path, and no step follows a link: a
// subdirectory that another process swaps for a link (or a junction) while the walk runs is removed as
// a link and never entered, so nothing outside the tree can be reached.
//
// POSIX: descriptors (openat with O_NOFOLLOW | O_DIRECTORY, fstatat without following, unlinkat).
// Windows: handles opened without following reparse points, children opened relative to their parent's
// handle, deletion through the entry's own handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One open directory and which directory it is (volume and file number, as the system reports them).
struct HeldDirectory {
  bool open = false;
  intptr_t handle = 0;  // POSIX: the descriptor; Windows: the HANDLE
  uint64_t volume = 0;
  uint64_t file = 0;
};

// One entry of a held directory. `directory` is true only for a real directory: a link of any kind,
// a junction or another reparse point is an entry to remove, never one to enter.
struct HeldEntry {
  std::wstring name;
  bool directory;
};

// What OpenChildDirectory found under the name.
enum class ChildKind {
  Directory,  // a real directory, now held
  Link,       // a link or other reparse point (not opened)
  Other,      // a file or anything else that is no directory (not opened)
  Missing,    // nothing of that name
  Failed,     // the system refused; its last error is set
};

// Opens the directory at `path` to work below it. The path is trusted as it is: links on the way,
// the last component included, are followed. False with the system's last error.
bool OpenDirectoryByPath(const std::wstring& path, HeldDirectory& out);

// Opens the entry `name` of `parent` as a directory without following a link.
ChildKind OpenChildDirectory(const HeldDirectory& parent, const std::wstring& name, HeldDirectory& out);

// Opens the entry `name` of `parent` as OpenChildDirectory does, to be held for a long time. Windows: without
// deletion access and without sharing deletion, so that no other process can delete or rename the
// directory while it is held, while programs can still make it their current directory. POSIX: as
// OpenChildDirectory (a descriptor does not keep the name from being renamed).
ChildKind HoldChildDirectory(const HeldDirectory& parent, const std::wstring& name, HeldDirectory& out);

// The entries of a held directory, "." and ".." left out. False (last error set) when it cannot be listed.
bool ListHeldDirectory(const HeldDirectory& dir, std::vector<HeldEntry>& entries);

// Deletes the entry `name` of `parent` that is not walked into: a file, or a link of any kind (the link
// itself; never what it points at). A read-only file is deleted without its attributes being changed
// where the system allows that (POSIX always; Windows where deletion can ignore the read-only
// attribute); elsewhere its read-only attribute is cleared first only when the file has no other hard
// link, since attributes are shared by every link of a file. A read-only file with more links stays
// (false, ERROR_ACCESS_DENIED). A directory found under the name is not removed (false). False with the
// system's last error.
bool DeleteHeldChild(const HeldDirectory& parent, const std::wstring& name);

// Deletes the empty directory `dir`, the entry `name` of `parent`, and closes `dir` whatever the result.
// Nothing is deleted when something else has taken the name (ERROR_DIRECTORY); a name with nothing
// there is success. Windows opens the name again without following a reparse point, checks that it is
// the directory held and deletes through that handle; POSIX removes the name `name` of `parent`, never
// following a link there. False with the system's last error (ERROR_DIR_NOT_EMPTY when something is
// still inside).
bool RemoveHeldDirectory(const HeldDirectory& parent, const std::wstring& name, HeldDirectory& dir);

// Opens again the directory that holds `child`, only when it is still the directory `expected` (same
// volume and file number); false otherwise. A walk deeper than HeldDirectoryLimit uses it to come back
// up to an ancestor whose handle it let go.
bool ReopenParentDirectory(const HeldDirectory& child, const HeldDirectory& expected, HeldDirectory& out);

// Closes a held directory (nothing when it is not open).
void CloseHeldDirectory(HeldDirectory& dir);

// How many directories one walk may hold open at once: on POSIX descriptors are few (a process may have
// a limit of 1,024), Windows handles are not.
size_t HeldDirectoryLimit();
