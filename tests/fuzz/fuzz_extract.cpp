// Whole extractions of arbitrary package files: never crashes, never creates anything outside the
// destination, and the result agrees with the error text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "fsutil/path.h"
#include "fsutil/remove_tree.h"
#include "platform/win32.h"

namespace {

std::wstring Root() {
  static const std::wstring root = [] {
    wchar_t buffer[1040];
    const DWORD n = GetTempPathW(1040, buffer);
    std::wstring base = n > 0 && n < 1040 ? std::wstring(buffer, n) : std::wstring(L"/tmp/");
    return JoinPath(base, L"lf-fuzz-extract-" + std::to_wstring(GetCurrentProcessId()));
  }();
  return root;
}

// Names directly inside the fuzzing root, "." and ".." left out.
int CountChildren(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(JoinPath(dir, L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") ++count;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring root = Root();
  RemoveTree(root);
  if (!EnsureDirectory(root)) std::abort();
  const std::wstring package = JoinPath(root, L"p.lfpk");
  const std::wstring dest = JoinPath(root, L"dest");

  HANDLE file = CreateFileW(package.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) std::abort();
  // Valid dictionary properties (header byte 12) are folded onto dictionaries of at most 3 MiB: the
  // fuzzer's time and memory go to the package's contents, not to untouched dictionary pages.
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() > 12 && bytes[12] <= 40) bytes[12] = static_cast<uint8_t>(bytes[12] % 22);
  // The index reader makes room for the whole index that the header announces (up to 4 GiB) before it
  // reads the rest; the announced size is kept below 16 MiB so that runs stay within the memory limit.
  if (bytes.size() > 19) bytes[19] = 0;
  DWORD written = 0;
  if (size > 0 && (!WriteFile(file, bytes.data(), static_cast<DWORD>(size), &written, nullptr) || written != size))
    std::abort();
  CloseHandle(file);

  std::wstring error;
  const bool ok = ExtractPackage(package, dest, nullptr, nullptr, error);
  if (ok != error.empty()) std::abort();

  // Only the package file and the destination may exist beside each other in the root.
  const int children = CountChildren(root);
  const bool destExists = GetFileAttributesW(dest.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (children != 1 + (destExists ? 1 : 0)) std::abort();

  RemoveTree(root);
  return 0;
}
