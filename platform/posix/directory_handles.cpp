// Held directories over descriptors: openat without following links, unlinkat relative to the parent.
#include "platform/directory_handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/posix/internal.h"

using namespace lf_posix;

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int Descriptor(const HeldDirectory& dir) { return static_cast<int>(dir.handle); }

// Takes `fd` into `out` with its identity; closes it and fails when it cannot be asked.
bool Hold(int fd, HeldDirectory& out) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    const int error = errno;
    close(fd);
    SetLastError(ErrorFromErrno(error == 0 ? ENOTDIR : error));
    return false;
  }
  out.open = true;
  out.handle = fd;
  out.volume = static_cast<uint64_t>(st.st_dev);
  out.file = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool ToName(const std::wstring& name, std::string& out) {
  // An entry name, never a path: a separator in it would reach another directory.
  if (!Utf16ToUtf8(name.c_str(), name.size(), out) || out.empty() || out.find('/') != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

}  // namespace

bool OpenDirectoryByPath(const std::wstring& path, HeldDirectory& out) {
  std::string systemPath;
  if (!ToSystemPath(path.c_str(), systemPath)) return false;
  const int fd = open(systemPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetErrorFromErrno(errno, systemPath);
    return false;
  }
  return Hold(fd, out);
}

ChildKind OpenChildDirectory(const HeldDirectory& parent, const std::wstring& name, HeldDirectory& out) {
  std::string child;
  if (!ToName(name, child)) return ChildKind::Failed;
  const int fd = openat(Descriptor(parent), child.c_str(), kDirectoryFlags);
  if (fd >= 0) return Hold(fd, out) ? ChildKind::Directory : ChildKind::Failed;
  const int error = errno;
  if (error == ENOENT) return ChildKind::Missing;
  if (error == ELOOP || error == ENOTDIR) {
    // Not a directory: tell a link from anything else by the entry itself.
    struct stat st {};
    if (fstatat(Descriptor(parent), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return ChildKind::Missing;
      SetLastError(ErrorFromErrno(errno));
      return ChildKind::Failed;
    }
    if (S_ISLNK(st.st_mode)) return ChildKind::Link;
    if (!S_ISDIR(st.st_mode)) return ChildKind::Other;
  }
  SetLastError(ErrorFromErrno(error));
  return ChildKind::Failed;
}

ChildKind HoldChildDirectory(const HeldDirectory& parent, const std::wstring& name, HeldDirectory& out) {
  return OpenChildDirectory(parent, name, out);
}

bool ListHeldDirectory(const HeldDirectory& dir, std::vector<HeldEntry>& entries) {
  // A descriptor of its own for the listing, read from the start, so the held one stays as it is.
  const int fd = openat(Descriptor(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    SetLastError(ErrorFromErrno(errno));
    close(fd);
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    bool directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      directory = fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({Utf8ToUtf16(name, std::strlen(name)), directory});
  }
  const int error = errno;
  closedir(listing);
  if (error != 0) {
    SetLastError(ErrorFromErrno(error));
    return false;
  }
  return true;
}

bool DeleteHeldChild(const HeldDirectory& parent, const std::wstring& name) {
  std::string child;
  if (!ToName(name, child)) return false;
  // unlinkat removes a link itself and needs no write permission on the file: its mode is never changed.
  if (unlinkat(Descriptor(parent), child.c_str(), 0) != 0) {
    // A directory put in place of what was listed as a file is not removed here.
    SetLastError(errno == EISDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool RemoveHeldDirectory(const HeldDirectory& parent, const std::wstring& name, HeldDirectory& dir) {
  CloseHeldDirectory(dir);
  std::string child;
  if (!ToName(name, child)) return false;
  // Another directory put under the name meanwhile stays.
  struct stat st {};
  if (fstatat(Descriptor(parent), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  if (static_cast<uint64_t>(st.st_dev) != dir.volume || static_cast<uint64_t>(st.st_ino) != dir.file) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  // AT_REMOVEDIR never follows a link: a link put there meanwhile fails (ENOTDIR) and stays.
  if (unlinkat(Descriptor(parent), child.c_str(), AT_REMOVEDIR) != 0) {
    const int error = errno;
    SetLastError(error == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(error));
    return false;
  }
  return true;
}

bool ReopenParentDirectory(const HeldDirectory& child, const HeldDirectory& expected, HeldDirectory& out) {
  const int fd = openat(Descriptor(child), "..", kDirectoryFlags);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  HeldDirectory parent;
  if (!Hold(fd, parent)) return false;
  if (parent.volume != expected.volume || parent.file != expected.file) {
    CloseHeldDirectory(parent);
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  out = parent;
  return true;
}

void CloseHeldDirectory(HeldDirectory& dir) {
  if (dir.open) close(Descriptor(dir));
  dir.open = false;
  dir.handle = 0;
}

size_t HeldDirectoryLimit() { return 64; }
