#include "extract/output_file.h"

#include <algorithm>

#include "fsutil/path.h"
#include "fsutil/text.h"

bool CheckedDirectories::Contains(const std::wstring& path) const {
  return std::binary_search(paths_.begin(), paths_.end(), path);
}

void CheckedDirectories::Add(const std::wstring& path) {
  const auto place = std::lower_bound(paths_.begin(), paths_.end(), path);
  if (place == paths_.end() || *place != path) paths_.insert(place, path);
}

OutputFile::~OutputFile() { Close(); }

void OutputFile::Close() { handle.Close(); }

namespace {

bool IsLink(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

enum class Found { kNothing, kLink, kDirectory, kOther };

Found Look(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Found::kNothing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Found::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Found::kDirectory : Found::kOther;
}

// Makes the way to the file at `path` whose last separator is at `separator`: every directory that ends
// after position `base` is looked at unless `checked` holds it; the first one missing and everything
// below it are created, then looked at once made (an object that took the name meanwhile is met there).
// False when a link stands on the way, before anything below it is created. Directories found real go
// into `checked`. A directory that cannot be made, or a file in a directory's place, is left to the
// file's creation to report.
bool MakeWay(const std::wstring& path, size_t separator, size_t base, CheckedDirectories* checked) {
  size_t firstMissing = kNoPosition;
  for (size_t i = base + 1; i <= separator; ++i) {
    if (!IsSeparator(path[i]) || IsSeparator(path[i - 1])) continue;
    const std::wstring directory = path.substr(0, i);
    if (checked != nullptr && checked->Contains(directory)) continue;
    const Found found = Look(directory);
    if (found == Found::kLink) return false;
    if (found == Found::kNothing) {
      firstMissing = i;
      break;
    }
    if (found == Found::kOther) return true;
    if (checked != nullptr) checked->Add(directory);
  }
  if (firstMissing == kNoPosition) return true;
  EnsureDirectory(path.substr(0, separator));
  for (size_t i = firstMissing; i <= separator; ++i) {
    if (!IsSeparator(path[i]) || IsSeparator(path[i - 1])) continue;
    const std::wstring directory = path.substr(0, i);
    const Found found = Look(directory);
    if (found == Found::kLink) return false;
    if (found != Found::kDirectory) return true;
    if (checked != nullptr) checked->Add(directory);
  }
  return true;
}

}  // namespace

namespace {

std::wstring CreationFailure(unsigned long code) {
  wchar_t text[256];
  FormatFixed(text, L"无法创建文件（错误码 %lu）", code);
  return text;
}

}  // namespace

std::wstring WriteFailureText(unsigned long code) {
  wchar_t text[256];
  FormatFixed(text, L"写入失败（错误码 %lu，磁盘满了？）", code);
  return text;
}

bool OutputFile::Open(const std::wstring& path, size_t base, CheckedDirectories* checked) {
  Close();
  const size_t separator = FindLastSeparator(path);
  if (separator != kNoPosition && separator > base) {
    // Directories after the destination: none may be a link, and those already found need no new look.
    if ((checked == nullptr || !checked->Contains(path.substr(0, separator))) &&
        !MakeWay(path, separator, base, checked)) {
      lastError = CreationFailure(ERROR_ACCESS_DENIED);
      return false;
    }
  } else if (separator != kNoPosition) {
    EnsureDirectory(path.substr(0, separator));
  }
  if (IsLink(path)) {
    lastError = CreationFailure(ERROR_ACCESS_DENIED);
    return false;
  }
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    lastError = CreationFailure(static_cast<unsigned long>(GetLastError()));
    return false;
  }
  handle.Reset(file);
  bytesWritten = 0;
  return true;
}

bool OutputFile::Write(const uint8_t* data, uint64_t size) {
  if (size == 0) return true;
  if (!handle.IsOpen()) return false;
  while (size > 0) {
    const DWORD request = static_cast<DWORD>(std::min(size, kMaxWriteCall));
    DWORD written = 0;
    const BOOL ok = writeCall(handle.Get(), data, request, &written, nullptr);
    if (ok == FALSE || written == 0) {
      lastError = WriteFailureText(static_cast<unsigned long>(GetLastError()));
      return false;
    }
    bytesWritten += written;
    data += written;
    size -= written;
  }
  return true;
}
