#include "platform/verbatim.h"

#include <windows.h>

std::wstring VerbatimDirectory(const std::wstring& dir) {
  if (dir.empty() || dir.rfind(L"\\\\?\\", 0) == 0 || dir.rfind(L"\\\\.\\", 0) == 0) return dir;
  const DWORD needed = GetFullPathNameW(dir.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return dir;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(dir.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return dir;
  full.resize(length);
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  // \\server\share becomes \\?\UNC\server\share, while C:\a becomes \\?\C:\a below.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}
