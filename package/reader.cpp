#include "package/reader.h"

#include <cstdint>
#include <vector>

#include "fsutil/scoped_file.h"
#include "package/format.h"
#include "platform/win32.h"

namespace {

constexpr DWORD kFirstReadSize = 1048576;
constexpr DWORD kFollowingReadSize = 1048576;

}  // namespace

bool ReadPackageIndex(const std::wstring& path, PackageIndex& out, std::string& error) {
  const ScopedFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) {
    error = "打不开安装包文件";
    return false;
  }

  std::vector<uint8_t> buffer(kFirstReadSize, 0);
  DWORD count = 0;
  // Only the count matters: a failed read leaves it at 0 and the parser then sees an empty file.
  ReadFile(file.Get(), buffer.data(), kFirstReadSize, &count, nullptr);
  buffer.resize(count);

  bool ok = ParsePackageIndex(buffer.data(), buffer.size(), out, error);
  if (!ok && error == kIndexTruncatedText) {
    // The parser reports truncation only after it saw a whole header, so the index size is there.
    const uint64_t needed = kHeaderSize + static_cast<uint64_t>(ReadLe32(buffer.data() + kIndexSizeOffset));
    // The buffer grows by what the file supplies, not by what the header announces: a short file with a
    // large indexSize costs its own length.
    uint64_t have = count;
    while (have < needed) {
      const uint64_t missing = needed - have;
      const DWORD request = missing > kFollowingReadSize ? kFollowingReadSize : static_cast<DWORD>(missing);
      buffer.resize(static_cast<size_t>(have) + request);
      DWORD got = 0;
      const bool read = ReadFile(file.Get(), buffer.data() + have, request, &got, nullptr) != FALSE;
      buffer.resize(static_cast<size_t>(have) + got);
      if (!read || got == 0) {
        break;
      }
      have += got;
    }
    // The index bytes the file did not supply are zeros and are judged like any other index bytes.
    ok = ParsePackageIndexHeld(buffer.data(), buffer.size(), needed, out, error);
  }

  return ok;
}
