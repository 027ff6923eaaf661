// Named mutexes as single-instance guards: an exclusive flock on a per-user lock file.
//
// The lock files live in "<temp>lumenfold-<uid>/" (temp as GetTempPathW gives it), a directory created
// with mode 0700 and used only when it is a real directory owned by this user that nobody else may
// write to. Two processes of one user with the same temporary directory see each other's mutexes;
// processes with different temporary directories (tests set TMPDIR of their own) are kept apart.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/posix/internal.h"

using namespace lf_posix;

namespace {

// The mutex name as a file name: letters, digits, '.', '-' and '_' stay, every other byte is %XX.
std::string LockFileName(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "mutex-";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '.' ||
        byte == '-' || byte == '_') {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out + ".lock";
}

// The per-user lock directory, created if missing; false (with the last error set) when it cannot be
// created or is not safe to use.
bool LockDirectory(std::string& out) {
  wchar_t temp[4096];
  const DWORD length = GetTempPathW(4096, temp);
  if (length == 0 || length >= 4096) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::string base;
  if (!Utf16ToUtf8(temp, length, base)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  const uid_t uid = geteuid();
  out = base + "lumenfold-" + std::to_string(uid);
  if (mkdir(out.c_str(), 0700) != 0 && errno != EEXIST) {
    SetErrorFromErrno(errno, out);
    return false;
  }
  struct stat st {};
  if (lstat(out.c_str(), &st) != 0) {
    SetErrorFromErrno(errno, out);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  out += '/';
  return true;
}

}  // namespace

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES /*attributes*/, BOOL /*initialOwner*/, LPCWSTR name) {
  if (name == nullptr || name[0] == 0) {
    // An unnamed mutex guards nothing across processes.
    HANDLE handle = NewHandle(HandleKind::Mutex);
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  size_t length = 0;
  while (name[length] != 0) ++length;
  std::string utf8Name;
  if (!Utf16ToUtf8(name, length, utf8Name)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  // A backslash only ends a namespace prefix ("Local\", "Global\"); anywhere else the name would be a
  // path into a namespace that does not exist.
  const size_t prefixEnd = utf8Name.rfind('\\') == std::string::npos ? 0 : utf8Name.find('\\') + 1;
  const std::string prefix = utf8Name.substr(0, prefixEnd);
  if (utf8Name.find('\\', prefixEnd) != std::string::npos ||
      (prefixEnd != 0 && prefix != "Local\\" && prefix != "Global\\")) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  std::string directory;
  if (!LockDirectory(directory)) return nullptr;
  const std::string path = directory + LockFileName(utf8Name);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) {
    SetErrorFromErrno(errno, path);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  bool alreadyHeld = false;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      alreadyHeld = true;
      break;
    }
    const int error = errno;
    close(fd);
    SetLastError(ErrorFromErrno(error));
    return nullptr;
  }
  // The handle keeps the descriptor (and with it the lock) until it is closed or the process ends.
  HANDLE handle = NewHandle(HandleKind::Mutex);
  static_cast<PosixHandle*>(handle)->fd = fd;
  SetLastError(alreadyHeld ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}
