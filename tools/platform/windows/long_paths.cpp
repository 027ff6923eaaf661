/*
 * Asks about, lists and deletes files by the path form SystemPath gives, which each system call
 * here receives. KindOfPath follows links, whereas a listing reports them as links. ListTree and
 * ListFolder clear the error code and share ListEntries, which appends to the caller's vector, so
 * entries found before a failure stay in it.
 */
#include "tools/platform/long_paths.h"

#include <windows.h>

#include <string>

#include "platform/verbatim.h"

namespace fs = std::filesystem;

fs::path SystemPath(const fs::path& path) { return fs::path(VerbatimDirectory(path.wstring())); }

PathKind KindOfPath(const fs::path& path, uint64_t& size) {
  // Opened for no access at all (any object, folders too), through links as an open for reading would be.
  const HANDLE handle = CreateFileW(SystemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return PathKind::kMissing;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != FALSE;
  CloseHandle(handle);
  if (!known) return PathKind::kOther;  // a device, a pipe, a console
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kDirectory;
  // Set for files only; other kinds leave the caller's value. High 1 and low 5 give 4294967301,
  // and the cast keeps the 32-bit shift defined.
  size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return PathKind::kFile;
}

namespace {

// The entries of the folder `full` (extended-length form) below `relative`; with `recursive` also those
// of its folders, depth first.
bool ListEntries(const std::wstring& full, const fs::path& relative, bool recursive, std::vector<TreeEntry>& entries,
                 std::error_code& ec) {
  WIN32_FIND_DATAW found{};
  const HANDLE find =
      FindFirstFileExW((full + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    ec.assign(static_cast<int>(GetLastError()), std::system_category());
    return false;
  }
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    // Descending into these would never end.
    if (name == L"." || name == L"..") continue;
    TreeEntry entry;
    entry.relative = relative.empty() ? fs::path(name) : relative / name;
    // Tested before the directory bit, since a link to a folder has both; as kLink it is not
    // descended into, so no link can lead the walk in a circle.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      entry.kind = PathKind::kLink;
    } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entry.kind = PathKind::kDirectory;
    } else {
      entry.kind = PathKind::kFile;
      entry.size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
    // Both are taken before the move leaves `entry` unspecified.
    const bool folder = entry.kind == PathKind::kDirectory;
    const fs::path below = entry.relative;
    entries.push_back(std::move(entry));
    if (folder && recursive) ok = ListEntries(full + L"\\" + name, below, true, entries, ec);
  } while (ok && FindNextFileW(find, &found) != FALSE);
  // Read before FindClose can change it. It counts only while `ok` holds: after a failed descent
  // `ec` already has the inner error.
  const DWORD last = GetLastError();
  FindClose(find);
  if (ok && last != ERROR_NO_MORE_FILES) {
    ec.assign(static_cast<int>(last), std::system_category());
    return false;
  }
  return ok;
}

// ListEntries adds its own backslash, and the system does not tidy extended-length paths, so a
// trailing separator would end up doubled.
std::wstring FolderPath(const fs::path& dir) {
  std::wstring full = SystemPath(dir).wstring();
  while (full.size() > 1 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return full;
}

}  // namespace

bool ListTree(const fs::path& dir, std::vector<TreeEntry>& entries, std::error_code& ec) {
  ec.clear();
  return ListEntries(FolderPath(dir), fs::path(), true, entries, ec);
}

bool ListFolder(const fs::path& dir, std::vector<TreeEntry>& entries, std::error_code& ec) {
  ec.clear();
  return ListEntries(FolderPath(dir), fs::path(), false, entries, ec);
}

// A file already gone counts as removed; a missing parent folder gives another error and fails.
bool RemoveFile(const fs::path& path) {
  return DeleteFileW(SystemPath(path).c_str()) != FALSE || GetLastError() == ERROR_FILE_NOT_FOUND;
}
