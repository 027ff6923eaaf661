#include "extract/output_file.h"

#include <algorithm>

#include "fsutil/path.h"
#include "fsutil/text.h"

OutputFile::~OutputFile() { Close(); }

void OutputFile::Close() { handle.Close(); }

namespace {

bool IsLink(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// True when `path` itself, or one of its directories that ends after position `base`, exists as a link.
// The walk stops at the first directory that does not exist: everything below it is made afresh.
bool LinkOnTheWay(const std::wstring& path, size_t base) {
  for (size_t i = base + 1; i < path.size(); ++i) {
    if (!IsSeparator(path[i]) || IsSeparator(path[i - 1])) continue;
    const DWORD attributes = GetFileAttributesW(path.substr(0, i).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  }
  return IsLink(path);
}

std::wstring CreationFailure(unsigned long code) {
  wchar_t text[256];
  FormatFixed(text, L"无法创建文件（错误码 %lu）", code);
  return text;
}

}  // namespace

bool OutputFile::Open(const std::wstring& path, size_t base) {
  Close();
  if (LinkOnTheWay(path, base)) {
    lastError = CreationFailure(ERROR_ACCESS_DENIED);
    return false;
  }
  const size_t separator = FindLastSeparator(path);
  if (separator != kNoPosition) EnsureDirectory(path.substr(0, separator));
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
      const unsigned long code = static_cast<unsigned long>(GetLastError());
      wchar_t text[256];
      FormatFixed(text, L"写入失败（错误码 %lu，磁盘满了？）", code);
      lastError = text;
      return false;
    }
    bytesWritten += written;
    data += written;
    size -= written;
  }
  return true;
}
