#include "package/reader.h"

#include <cstdint>
#include <vector>

#include "package/format.h"
#include "platform/win32.h"

namespace {

constexpr DWORD kFirstReadSize = 1048576;
constexpr char kTruncatedText[] = "索引被截断";

}  // namespace

bool ReadPackageIndex(const std::wstring& path, PackageIndex& out, std::string& error) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "打不开安装包文件";
    return false;
  }

  std::vector<uint8_t> buffer(kFirstReadSize, 0);
  DWORD count = 0;
  // Only the count matters: a failed read leaves it at 0 and the parser then sees an empty file.
  ReadFile(file, buffer.data(), kFirstReadSize, &count, nullptr);
  buffer.resize(count);

  bool ok = ParsePackageIndex(buffer.data(), buffer.size(), out, error);
  if (!ok && error == kTruncatedText) {
    // The parser reports truncation only after it saw a whole header, so the index size is there.
    const uint64_t needed = kHeaderSize + static_cast<uint64_t>(ReadLe32(buffer.data() + kIndexSizeOffset));
    buffer.resize(static_cast<size_t>(needed), 0);
    uint64_t have = count;
    while (have < needed) {
      const uint64_t missing = needed - have;
      // Reads are 32-bit requests; a missing part above that size is read in several calls.
      const DWORD request = missing > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(missing);
      DWORD got = 0;
      if (!ReadFile(file, buffer.data() + have, request, &got, nullptr) || got == 0) {
        break;
      }
      have += got;
    }
    // Bytes the file did not supply stay zero and are judged like any other index bytes.
    ok = ParsePackageIndex(buffer.data(), buffer.size(), out, error);
  }

  CloseHandle(file);
  return ok;
}
