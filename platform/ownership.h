// Directories private to the user who runs the program: telling them apart and making them.
#pragma once

#include <string>

// True only when `path` is a real directory (not a link or other reparse point) whose owner is the
// current user. Windows: the owner is the process token's user, or the token's default owner when that
// is the Administrators group (what an elevated administrator's new files get as owner). POSIX: the
// owner is the effective user id.
bool IsPrivateDirectory(const std::wstring& path);

// Creates the directory `path` (its parent must exist; an existing entry of that name is a failure, with
// the system's last error). Windows: its security descriptor grants full access to the current user,
// SYSTEM and the Administrators group only, inherited by every file and directory below, and nothing
// from the parent. POSIX: mode 0700.
bool CreatePrivateDirectory(const std::wstring& path);
