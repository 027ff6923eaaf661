// Files and folders at paths of any length, for the tools. Windows reaches a path past 260 characters
// only in its extended-length form ("\\?\C:\...", "\\?\UNC\server\share\..."), and the C runtime under
// std::filesystem can neither query nor walk such a path (it takes the '?' for a wildcard and keeps
// folder names in 260-character buffers), so these calls use the system directly. On POSIX every path
// is reached as it is: the calls are thin layers over the same system calls std::filesystem makes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

// The form of `path` under which the system reaches it whatever its length. Windows: its full path
// (resolved against the current folder, '/' taken as '\', "." and ".." applied) with the extended-length
// prefix; unchanged when it cannot be resolved or already has a "\\?\" or "\\.\" prefix. File streams,
// renames and removals take this form. POSIX: `path` unchanged.
std::filesystem::path SystemPath(const std::filesystem::path& path);

enum class PathKind { kMissing, kFile, kDirectory, kLink, kOther };

// What `path` names, following links as opening it would: kFile (with its size in `size`) for a
// regular file, kDirectory, kOther for anything else (a FIFO, a device), kMissing when nothing can be
// reached there (also when it cannot be examined).
PathKind KindOfPath(const std::filesystem::path& path, uint64_t& size);

struct TreeEntry {
  std::filesystem::path relative;    // below the walked folder
  PathKind kind = PathKind::kOther;  // kFile, kDirectory, kLink (any link, never followed) or kOther
  uint64_t size = 0;                 // of a kFile
};

// Every entry below the folder `dir` (not `dir` itself), each folder listed before what it holds. A link
// (on Windows also a junction or another reparse point) is listed as kLink and never entered. False when
// `dir` or a folder below it cannot be read, with the system's error in `ec` (entries found so far stay).
bool ListTree(const std::filesystem::path& dir, std::vector<TreeEntry>& entries, std::error_code& ec);

// The same for the entries of `dir` itself only (nothing below its folders).
bool ListFolder(const std::filesystem::path& dir, std::vector<TreeEntry>& entries, std::error_code& ec);

// Deletes the file or link `path` (a link itself, never what it points to). True when nothing is left
// there under that name, also when there was nothing.
bool RemoveFile(const std::filesystem::path& path);
