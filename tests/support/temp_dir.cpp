/*
 * Claims a directory by letting CreateDirectoryW itself decide whether a name is free, with no
 * separate check beforehand. path_ is set only on success, so the destructor skips removal when it
 * is empty. Removal goes depth first, since RemoveDirectoryW takes only empty directories.
 */
#include "tests/support/temp_dir.h"

#include <string>

#include "platform/win32.h"

namespace lftest {

namespace {

// Shared by the process's TempDir objects; with process id 1234 the first name tried is
// lftest-1234-1.
unsigned counter = 0;

bool IsDotName(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == L'\0') || (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

std::wstring ToWideDecimal(unsigned long long value) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

}  // namespace

TempDir::TempDir() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  // For a buffer too small, the call returns the size needed, which exceeds MAX_PATH.
  if (length == 0 || length > MAX_PATH) {
    return;
  }
  std::wstring base(temp, length);
  if (!base.empty() && base.back() != L'\\' && base.back() != L'/') {
    base += L'\\';
  }
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::wstring candidate = base + L"lftest-" + ToWideDecimal(GetCurrentProcessId()) + L"-" + ToWideDecimal(++counter);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    // Only a name already taken justifies trying the next number.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return;
    }
  }
}

TempDir::~TempDir() {
  if (!path_.empty()) {
    RemoveTreeForTests(path_);
  }
}

std::wstring TempDir::File(const std::wstring& name) const { return path_ + L"\\" + name; }

bool RemoveTreeForTests(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // DeleteFileW refuses read-only files.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    return DeleteFileW(path.c_str()) != 0;
  }
  bool ok = true;
  // Listing through a link would delete its target's contents.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW data;
    const std::wstring pattern = path + L"\\*";
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (!IsDotName(data.cFileName)) {
          // The call precedes ok, so one failure doesn't stop the remaining entries from being
          // removed.
          ok = RemoveTreeForTests(path + L"\\" + data.cFileName) && ok;
        }
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
  }
  return RemoveDirectoryW(path.c_str()) != 0 && ok;
}

}  // namespace lftest
