/*
 * Answers questions about who owns a path, and with what rights the process runs, from lstat and
 * the effective user id; a path that cannot be converted or examined counts as not owned.
 */
#include "platform/ownership.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/internal.h"

bool IsPrivateDirectory(const std::wstring& path) {
  std::string systemPath;
  if (!lf_posix::ToSystemPath(path.c_str(), systemPath)) return false;
  struct stat st {};
  // lstat looks at a symbolic link itself, so a link fails S_ISDIR even when it leads to a
  // directory.
  if (lstat(systemPath.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

bool IsOwnedByCurrentUser(const std::wstring& path) {
  std::string systemPath;
  if (!lf_posix::ToSystemPath(path.c_str(), systemPath)) return false;
  struct stat st {};
  return lstat(systemPath.c_str(), &st) == 0 && st.st_uid == geteuid();
}

// The layer's CreateDirectoryW already makes every directory with mode 0700.
bool CreatePrivateDirectory(const std::wstring& path) { return CreateDirectoryW(path.c_str(), nullptr) != FALSE; }

TokenKind CurrentTokenKind() { return geteuid() == 0 ? TokenKind::Elevated : TokenKind::Standard; }
