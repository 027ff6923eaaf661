// Files and directories: CreateFileW, ReadFile, WriteFile, SetFilePointerEx, DeleteFileW,
// GetFileAttributesW, SetFileAttributesW, CreateDirectoryW, RemoveDirectoryW. SetFileAttributesW and
// RemoveDirectoryW serve only the tests: the product removes files and directories, read-only ones
// included, through held directories (directory_handles.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/posix/internal.h"

namespace lf_posix {

namespace {

bool IsDotName(const char* name) { return name[0] == '.' && !(name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

DWORD AttributesFromStat(const struct stat& st, bool targetIsDir, bool isLink, const char* name) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode) || (isLink && targetIsDir)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else {
    attributes |= FILE_ATTRIBUTE_ARCHIVE;
  }
  if (isLink) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (!isLink && (st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if (IsDotName(name)) attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes;
}

const char* LastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1;
}

// The path without its trailing separators (a root stays "/").
std::string WithoutTrailingSeparators(const std::string& path) {
  std::string out = path;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// A path that ends in a separator names a directory. Opening one that names none, or deleting or
// removing one that names something else, fails with ERROR_INVALID_NAME (as Wine says). Gives that
// error, or 0 when the call may go on (no trailing separator, a directory, or nothing there when
// `evenIfMissing` is false).
DWORD TrailingSeparatorError(const std::string& path, bool evenIfMissing) {
  if (path.size() <= 1 || path.back() != '/') return 0;
  struct stat st {};
  if (stat(WithoutTrailingSeparators(path).c_str(), &st) != 0) return evenIfMissing ? ERROR_INVALID_NAME : 0;
  return S_ISDIR(st.st_mode) ? 0 : ERROR_INVALID_NAME;
}

}  // namespace

bool AttributesOf(const std::string& path, DWORD& attributes) {
  return AttributesOfAt(AT_FDCWD, path.c_str(), attributes);
}

bool AttributesOfAt(int dirFd, const char* name, DWORD& attributes) {
  struct stat st {};
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  bool targetIsDir = false;
  const bool isLink = S_ISLNK(st.st_mode);
  if (isLink) {
    struct stat target {};
    targetIsDir = fstatat(dirFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
  }
  attributes = AttributesFromStat(st, targetIsDir, isLink, LastComponent(name));
  return true;
}

}  // namespace lf_posix

using namespace lf_posix;

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                          LPSECURITY_ATTRIBUTES /*securityAttributes*/, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
  std::string path;
  if (!ToSystemPath(fileName, path)) return INVALID_HANDLE_VALUE;
  if (const DWORD error = TrailingSeparatorError(path, true); error != 0) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }

  int access = O_RDONLY;
  const bool wantRead = (desiredAccess & GENERIC_READ) != 0;
  const bool wantWrite = (desiredAccess & GENERIC_WRITE) != 0;
  if (wantRead && wantWrite) {
    access = O_RDWR;
  } else if (wantWrite) {
    access = O_WRONLY;
  }
  // A link in the last component is refused by open() itself when the caller asks not to follow one.
  const int noFollow = (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0 ? O_NOFOLLOW : 0;
  const int common = access | O_CLOEXEC | O_NOCTTY | noFollow;

  int fd = -1;
  bool existed = false;
  bool created = false;
  switch (creationDisposition) {
    case OPEN_EXISTING:
      fd = open(path.c_str(), common);
      break;
    case CREATE_ALWAYS: {
      // Create it if it is not there; otherwise open and truncate what is there, and say so with
      // ERROR_ALREADY_EXISTS as Windows does. Retried if it vanishes in between.
      for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        fd = open(path.c_str(), common | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
          created = true;
          break;
        }
        if (errno != EEXIST) break;
        fd = open(path.c_str(), common);
        if (fd >= 0) {
          existed = true;
          break;
        }
        if (errno != ENOENT) break;
      }
      break;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  if (fd < 0) {
    SetErrorFromErrno(errno, path);
    return INVALID_HANDLE_VALUE;
  }
  // A directory is no file: Windows refuses to open one this way (Linux lets O_RDONLY through).
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // A read-only file (no owner write bit) is not opened for writing, not even by root.
  if (wantWrite && !created && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (existed && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    const int error = errno;
    close(fd);
    SetErrorFromErrno(error, path);
    return INVALID_HANDLE_VALUE;
  }
  if (created && (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    fchmod(fd, st.st_mode & 07555);
  }
  HANDLE handle = NewHandle(HandleKind::File);
  static_cast<PosixHandle*>(handle)->fd = fd;
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (bytesRead != nullptr) *bytesRead = 0;
  PosixHandle* handle = LookUpHandle(file, HandleKind::File);
  if (handle == nullptr) return FALSE;
  if (overlapped != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A file read gives everything asked for unless the end of the file comes first.
  DWORD total = 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (total < bytesToRead) {
    const ssize_t got = read(handle->fd, bytes + total, bytesToRead - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (bytesRead != nullptr) *bytesRead = total;
      // A handle opened for writing only: Windows says ERROR_ACCESS_DENIED.
      SetLastError(error == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(error));
      return FALSE;
    }
    if (got == 0) break;
    total += static_cast<DWORD>(got);
  }
  if (bytesRead != nullptr) *bytesRead = total;
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  PosixHandle* handle = LookUpHandle(file, HandleKind::File);
  if (handle == nullptr) return FALSE;
  if (overlapped != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size_t total = 0;
  const bool ok = WriteAll(handle->fd, buffer, bytesToWrite, total);
  const int error = errno;
  if (bytesWritten != nullptr) *bytesWritten = static_cast<DWORD>(total);
  if (!ok) {
    // A handle opened for reading only: Windows says ERROR_ACCESS_DENIED.
    SetLastError(error == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(error));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod) {
  PosixHandle* handle = LookUpHandle(file, HandleKind::File);
  if (handle == nullptr) return FALSE;
  int whence = SEEK_SET;
  if (moveMethod == FILE_END) {
    whence = SEEK_END;
  } else if (moveMethod != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const off_t position = lseek(handle->fd, static_cast<off_t>(distance.QuadPart), whence);
  if (position < 0) {
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno));
    return FALSE;
  }
  if (newPosition != nullptr) newPosition->QuadPart = static_cast<LONGLONG>(position);
  return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR fileName) {
  std::string path;
  if (!ToSystemPath(fileName, path)) return FALSE;
  if (const DWORD error = TrailingSeparatorError(path, false); error != 0) {
    SetLastError(error);
    return FALSE;
  }
  // A read-only file is refused until its attribute is cleared, as on Windows.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // unlink() removes a symbolic link itself, never what it points at, and refuses a directory.
  if (unlink(path.c_str()) != 0) {
    const int error = errno;
    SetErrorFromErrno(error, path);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR fileName) {
  std::string path;
  if (!ToSystemPath(fileName, path)) return INVALID_FILE_ATTRIBUTES;
  const std::string bare = WithoutTrailingSeparators(path);
  DWORD attributes = 0;
  if (!AttributesOf(bare, attributes)) {
    SetErrorFromErrno(errno, bare);
    return INVALID_FILE_ATTRIBUTES;
  }
  // "name\" names a directory: a file reached that way is not found (ERROR_PATH_NOT_FOUND, as Wine says).
  if (bare.size() != path.size() && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributes;
}

BOOL WINAPI SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
  std::string path;
  if (!ToSystemPath(fileName, path)) return FALSE;
  path = WithoutTrailingSeparators(path);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    SetErrorFromErrno(errno, path);
    return FALSE;
  }
  // Only READONLY has a counterpart (the owner's write bit); a link's own mode means nothing.
  if (S_ISLNK(st.st_mode)) return TRUE;
  mode_t mode = st.st_mode & 07777;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    mode = static_cast<mode_t>(mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
  } else {
    mode |= S_IWUSR;
  }
  if (mode != (st.st_mode & 07777) && chmod(path.c_str(), mode) != 0) {
    SetErrorFromErrno(errno, path);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES /*securityAttributes*/) {
  std::string path;
  if (!ToSystemPath(pathName, path)) return FALSE;
  path = WithoutTrailingSeparators(path);
  if (mkdir(path.c_str(), 0700) != 0) {
    SetErrorFromErrno(errno, path);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR pathName) {
  std::string path;
  if (!ToSystemPath(pathName, path)) return FALSE;
  if (const DWORD error = TrailingSeparatorError(path, false); error != 0) {
    SetLastError(error);
    return FALSE;
  }
  path = WithoutTrailingSeparators(path);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    SetErrorFromErrno(errno, path);
    return FALSE;
  }
  if (S_ISLNK(st.st_mode)) {
    // A link to a directory is removed as the link itself; its target is never touched.
    struct stat target {};
    if (stat(path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    if (unlink(path.c_str()) != 0) {
      SetErrorFromErrno(errno, path);
      return FALSE;
    }
    return TRUE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (rmdir(path.c_str()) != 0) {
    const int error = errno;
    SetLastError(error == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(error));
    if (error == ENOENT) SetErrorFromErrno(error, path);
    return FALSE;
  }
  return TRUE;
}
