#include "fsutil/workdir.h"

#include <vector>

#include "fsutil/path.h"
#include "platform/ownership.h"
#include "platform/verbatim.h"
#include "platform/win32.h"

namespace {

constexpr DWORD kTempPathCapacity = 1040;
// A temporary path that grows between two queries is asked for again, a few times at most.
constexpr int kTempPathAttempts = 4;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The temporary path as the system reports it, or false when the query fails.
bool QueryTempPath(std::wstring& out) {
  wchar_t buffer[kTempPathCapacity];
  DWORD length = GetTempPathW(kTempPathCapacity, buffer);
  if (length == 0) return false;
  if (length < kTempPathCapacity) {
    out.assign(buffer, length);
    return true;
  }
  // Too long for the array: the call returned the size it needs (terminator included).
  for (int attempt = 0; attempt < kTempPathAttempts; ++attempt) {
    std::vector<wchar_t> larger(static_cast<size_t>(length) + 1);
    const DWORD capacity = static_cast<DWORD>(larger.size());
    const DWORD written = GetTempPathW(capacity, larger.data());
    if (written == 0) return false;
    if (written < capacity) {
      out.assign(larger.data(), written);
      return true;
    }
    length = written;
  }
  return false;
}

}  // namespace

std::wstring WorkDirPathFrom(const wchar_t* tempPath, uint32_t processId) {
  std::wstring root = tempPath == nullptr ? std::wstring(L".") : std::wstring(tempPath);
  while (!root.empty() && IsSeparator(root.back())) root.pop_back();
  return JoinPath(root, L"lfsetup-" + std::to_wstring(processId));
}

std::wstring MakeWorkDirPath() {
  std::wstring temp;
  const bool ok = QueryTempPath(temp);
  return WorkDirPathFrom(ok ? temp.c_str() : nullptr, static_cast<uint32_t>(GetCurrentProcessId()));
}

bool CreateWorkDir(const std::wstring& workDir) {
  const DWORD existing = GetFileAttributesW(workDir.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  if (!EnsureDirectory(workDir)) return false;
  return IsPrivateDirectory(workDir);
}

namespace {

bool RemoveTreeAt(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return true;
  // A link to a directory: the link goes, its target is never entered.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return RemoveDirectoryW(path.c_str()) != FALSE;

  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(JoinPath(path, L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = JoinPath(path, name);
      const DWORD childAttributes = found.dwFileAttributes;
      if ((childAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // Links are removed themselves; their attributes are never changed (that could reach the target).
        if ((childAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          RemoveDirectoryW(child.c_str());
        } else {
          DeleteFileW(child.c_str());
        }
      } else if ((childAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTreeAt(child);
      } else {
        if ((childAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
          SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found) != FALSE);
    FindClose(search);
  }
  return RemoveDirectoryW(path.c_str()) != FALSE;
}

}  // namespace

bool RemoveTree(const std::wstring& path) {
  // The walk goes below the literal form of the path, so that names the system would otherwise trim or
  // take as devices ("a.", "b ", "NUL .") are removed as they are.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return true;
  return RemoveTreeAt(VerbatimDirectory(path));
}
