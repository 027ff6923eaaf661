/*
 * Classifies paths, lists folders and removes files through POSIX calls. KindOfPath follows links,
 * while both listings report a link as a link; they share List, which turns each path into an
 * entry through Listed. The first error ends a listing.
 */
#include "tools/platform/long_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fs = std::filesystem;

fs::path SystemPath(const fs::path& path) { return path; }

PathKind KindOfPath(const fs::path& path, uint64_t& size) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return PathKind::kMissing;
  // Set for whatever exists, folders included; a missing path leaves the caller's value alone.
  size = static_cast<uint64_t>(info.st_size);
  if (S_ISREG(info.st_mode)) return PathKind::kFile;
  return S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

namespace {

TreeEntry Listed(const fs::path& path, const fs::path& dir, std::error_code& ec) {
  TreeEntry entry;
  entry.relative = path.lexically_relative(dir);
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    // An entry deleted since it was listed lands here too, and ends the whole walk.
    ec.assign(errno, std::generic_category());
  } else if (S_ISLNK(info.st_mode)) {
    entry.kind = PathKind::kLink;
  } else if (S_ISDIR(info.st_mode)) {
    entry.kind = PathKind::kDirectory;
  } else if (S_ISREG(info.st_mode)) {
    entry.kind = PathKind::kFile;
    entry.size = static_cast<uint64_t>(info.st_size);
  }
  return entry;
}

// The walk of `Iterator` (which never follows a link to a folder) over `dir`.
template <class Iterator>
bool List(const fs::path& dir, std::vector<TreeEntry>& entries, std::error_code& ec) {
  ec.clear();
  Iterator it(dir, ec);
  for (; !ec && it != Iterator(); it.increment(ec)) {
    TreeEntry entry = Listed(it->path(), dir, ec);
    if (ec) return false;
    // Entries are appended: earlier contents stay, and after a failure so do those already found.
    entries.push_back(std::move(entry));
  }
  return !ec;
}

}  // namespace

bool ListTree(const fs::path& dir, std::vector<TreeEntry>& entries, std::error_code& ec) {
  return List<fs::recursive_directory_iterator>(dir, entries, ec);
}

bool ListFolder(const fs::path& dir, std::vector<TreeEntry>& entries, std::error_code& ec) {
  return List<fs::directory_iterator>(dir, entries, ec);
}

// A file already gone counts as removed.
bool RemoveFile(const fs::path& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }
