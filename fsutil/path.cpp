/*
 * Path text is handled purely as characters; only EnsureDirectory goes to the disk, by attribute
 * queries and directory creation. SplitParent cuts at the position FindLastSeparator gives, once
 * trailing separators are trimmed.
 */
#include "fsutil/path.h"

#include "platform/win32.h"

namespace {

bool IsExistingDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::wstring JoinPath(const std::wstring& dir, const std::wstring& name) {
  if (dir.empty()) return name;
  if (name.empty()) return dir;
  std::wstring result = dir;
  if (!IsSeparator(result.back())) result.push_back(L'\\');
  result += name;
  return result;
}

size_t FindLastSeparator(const std::wstring& path) {
  // Counting one past the index lets the unsigned loop stop at 0, so an empty path gives
  // kNoPosition.
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return kNoPosition;
}

bool SplitParent(const std::wstring& path, std::wstring& parent, std::wstring& name) {
  // One character always stays: "\" yields parent "\" and an empty name, hence false.
  std::wstring trimmed = path;
  while (trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.pop_back();
  const size_t separator = FindLastSeparator(trimmed);
  if (separator == kNoPosition) {
    parent = L".";
    name = trimmed;
  } else {
    parent = trimmed.substr(0, separator == 0 ? 1 : separator);
    name = trimmed.substr(separator + 1);
    // "C:\a" is cut to "C:", which alone would mean the drive's current directory.
    if (parent.size() == 2 && parent[1] == L':') parent += L'\\';
  }
  return !name.empty() && name != L"." && name != L"..";
}

bool EnsureDirectory(const std::wstring& path) {
  if (path.empty()) return false;
  if (IsExistingDirectory(path)) return true;

  // Every prefix that ends in a separator is created in turn, except a lone leading separator and a
  // drive root ("C:\"). Results are ignored: only the final query decides.
  std::wstring prefix;
  prefix.reserve(path.size());
  for (const wchar_t c : path) {
    prefix.push_back(c);
    if (!IsSeparator(c)) continue;
    if (prefix.size() < 2) continue;
    if (prefix.size() == 3 && prefix[1] == L':') continue;
    if (!IsExistingDirectory(prefix)) CreateDirectoryW(prefix.c_str(), nullptr);
  }
  // For "C:\a\b" the loop made only "C:\a\"; the last component has no separator after it.
  if (!IsExistingDirectory(path)) CreateDirectoryW(path.c_str(), nullptr);
  // Asking again accepts a directory another process made first and rejects a file of that name.
  return IsExistingDirectory(path);
}
