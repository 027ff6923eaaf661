// Directory searches: FindFirstFileW, FindNextFileW (FindClose sits with CloseHandle).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/posix/internal.h"

namespace lf_posix {

bool MatchPattern(const std::wstring& pattern, const std::wstring& name) {
  auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
  // Iterative '*' matching with one backtrack point.
  size_t p = 0;
  size_t n = 0;
  size_t starP = std::wstring::npos;
  size_t starN = 0;
  while (n < name.size()) {
    // A '*' of the pattern is always the wildcard, also where the name has a '*' of its own there.
    if (p < pattern.size() && pattern[p] == L'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == L'?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::wstring::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // "*.*" matches names without a dot as well, as it does on Windows.
  if (p + 1 == pattern.size() && pattern[p] == L'.' && p >= 1 && pattern[p - 1] == L'*') return true;
  return p == pattern.size();
}

}  // namespace lf_posix

using namespace lf_posix;

namespace {

void FillFindData(const std::wstring& name, DWORD attributes, const struct stat* st, LPWIN32_FIND_DATAW data) {
  std::memset(data, 0, sizeof(*data));
  data->dwFileAttributes = attributes;
  if (st != nullptr) {
    const auto size = static_cast<uint64_t>(S_ISREG(st->st_mode) ? st->st_size : 0);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  }
  const size_t length = name.size() < MAX_PATH - 1 ? name.size() : MAX_PATH - 1;
  for (size_t i = 0; i < length; ++i) data->cFileName[i] = name[i];
}

// Fills `data` for `name` in the search's directory when the name matches the search's pattern. An
// entry that vanished since the directory listed it is passed over (false).
bool DescribeEntry(PosixHandle* search, DIR* dir, const char* name, LPWIN32_FIND_DATAW data) {
  const std::wstring wide = Utf8ToUtf16(name, std::strlen(name));
  if (!MatchPattern(search->findPattern, wide)) return false;
  DWORD attributes = 0;
  struct stat st {};
  if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !AttributesOfAt(dirfd(dir), name, attributes)) {
    return false;
  }
  FillFindData(wide, attributes, &st, data);
  return true;
}

// The next entry of the search that matches its pattern; false with ERROR_NO_MORE_FILES at the end.
bool NextEntry(PosixHandle* search, LPWIN32_FIND_DATAW data) {
  DIR* dir = static_cast<DIR*>(search->dir);
  while (search->findDotsLeft > 0) {
    const char* name = search->findDotsLeft == 2 ? "." : "..";
    --search->findDotsLeft;
    if (DescribeEntry(search, dir, name, data)) return true;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      SetLastError(errno == 0 ? ERROR_NO_MORE_FILES : ErrorFromErrno(errno));
      return false;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (DescribeEntry(search, dir, name, data)) return true;
  }
}

}  // namespace

HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
  std::string path;
  if (!ToSystemPath(fileName, path)) return INVALID_HANDLE_VALUE;
  // Directory part and pattern (the last component, wide, matched against wide names).
  const size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  const std::string patternUtf8 = slash == std::string::npos ? path : path.substr(slash + 1);
  if (patternUtf8.empty()) {
    // "dir\" names no entry.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    const int error = errno;
    // The directory part is missing: the path is not found; a file used as the directory is an invalid
    // name (as Wine says).
    struct stat st {};
    const bool isFile = error == ENOTDIR && directory.size() > 1 &&
                        stat(directory.substr(0, directory.size() - 1).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    SetLastError(isFile ? ERROR_INVALID_NAME
                        : (error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error)));
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    const int error = errno;
    close(dirFd);
    SetLastError(ErrorFromErrno(error));
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = NewHandle(HandleKind::Find);
  auto* search = static_cast<PosixHandle*>(handle);
  search->dir = dir;
  search->findPattern = Utf8ToUtf16(patternUtf8);
  search->findDotsLeft = 2;
  if (!NextEntry(search, findData)) {
    const DWORD error = GetLastError();
    FindClose(handle);
    SetLastError(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL WINAPI FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData) {
  PosixHandle* search = LookUpHandle(findFile, HandleKind::Find);
  if (search == nullptr) return FALSE;
  return NextEntry(search, findData) ? TRUE : FALSE;
}
