// The per-run working directory of the stub: its name "lfsetup-<pid>" under the temporary directory, its
// creation, and the removal of working directories that earlier runs left behind. Removing it with
// everything inside is RemoveTree (fsutil/remove_tree.h).
#pragma once

#include <cstdint>
#include <string>

// The temporary directory (every trailing separator removed; "." when the query fails) joined with
// "lfsetup-" and the current process id in decimal.
std::wstring MakeWorkDirPath();

// The path MakeWorkDirPath forms from a temporary-directory query's result (`tempPath` null when the
// query failed) and a process id.
std::wstring WorkDirPathFrom(const wchar_t* tempPath, uint32_t processId);

// Creates the working directory, empty and private to the user, with its missing parents. An existing
// entry of that name is used only when it is a real directory (not a link) owned by the user: it is
// removed with RemoveTree and made afresh. Anything else there, or a removal that leaves something
// behind, gives false, as for a directory that cannot be created. Windows: the directory grants
// access to the user, SYSTEM and Administrators only, and everything made below it inherits that.
// The directory is held open from then on, until RemoveWorkDir (or the end of the process): on Windows
// without sharing deletion, so no other process can rename it away and put something else in its place.
bool CreateWorkDir(const std::wstring& workDir);

// Removes the working directory with everything inside, as RemoveTree does. The directory that
// CreateWorkDir made and holds is removed only when it is still the one under that name (something else
// put there is left alone, false); the hold ends.
bool RemoveWorkDir(const std::wstring& workDir);

// The process id in a working directory's name: true only for "lfsetup-" followed by the decimal
// digits of a 32-bit number, as MakeWorkDirPath writes them (no sign, no leading zero).
bool ParseWorkDirName(const std::wstring& name, uint32_t& processId);

// Removes what killed runs left in the temporary root that holds `workDir` (the part of it before the
// last separator): every entry there named as ParseWorkDirName accepts, other than `workDir` itself,
// that is a directory and not a link, owned by the user, and whose process no longer exists. Failures
// are ignored; entries that cannot be removed at once are left for a later run (no retries).
void RemoveLeftoverWorkDirs(const std::wstring& workDir);
