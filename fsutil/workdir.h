// The per-run working directory: its path, its creation and its removal with everything inside.
#pragma once

#include <cstdint>
#include <string>

// The temporary directory (every trailing separator removed; "." when the query fails) joined with
// "lfsetup-" and the current process id in decimal.
std::wstring MakeWorkDirPath();

// The path MakeWorkDirPath forms from a temporary-directory query's result (`tempPath` null when the
// query failed) and a process id.
std::wstring WorkDirPathFrom(const wchar_t* tempPath, uint32_t processId);

// Creates the working directory with its missing parents. An existing directory of that name is used
// as it is, unless it is a link or is not private to the user (on a shared temporary directory):
// then false, as for a directory that cannot be created.
bool CreateWorkDir(const std::wstring& workDir);

// Deletes the directory at `path` with everything below it, depth first. Read-only files are made
// writable first. A link (an entry with the reparse-point attribute) is removed itself and never
// entered, so nothing outside the tree is deleted; a `path` that is itself a link to a directory loses
// only the link. True when `path` was no directory (nothing there, or a file, which is left alone) or
// when the directory was removed at the end; false when it is still there. One entry that cannot be
// deleted does not stop the walk.
bool RemoveTree(const std::wstring& path);
