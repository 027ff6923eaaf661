#include "extract/output_file.h"

#include <algorithm>

#include "fsutil/path.h"
#include "fsutil/text.h"

OutputFile::~OutputFile() { Close(); }

void OutputFile::Close() {
  if (handle != nullptr) {
    CloseHandle(handle);
    handle = nullptr;
  }
}

bool OutputFile::Open(const std::wstring& path) {
  Close();
  const size_t separator = FindLastSeparator(path);
  if (separator != kNoPosition) EnsureDirectory(path.substr(0, separator));
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const unsigned long code = static_cast<unsigned long>(GetLastError());
    wchar_t text[256];
    FormatFixed(text, L"无法创建文件（错误码 %lu）", code);
    lastError = text;
    return false;
  }
  handle = file;
  bytesWritten = 0;
  return true;
}

bool OutputFile::Write(const uint8_t* data, uint64_t size) {
  if (size == 0) return true;
  if (handle == nullptr) return false;
  while (size > 0) {
    const DWORD request = static_cast<DWORD>(std::min(size, kMaxWriteCall));
    DWORD written = 0;
    const BOOL ok = writeCall(handle, data, request, &written, nullptr);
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
