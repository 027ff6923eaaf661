#include "package/reader.h"

#include "fsutil/scoped_file.h"
#include "platform/win32.h"

bool ReadPackageIndex(const std::wstring& path, PackageIndex& out, IndexProblem& problem) {
  const ScopedFile file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) {
    problem.fault = IndexFault::kCannotOpen;
    problem.path.clear();
    return false;
  }
  // A failed read leaves the count at 0, which ends the front where the file gave out.
  const auto read = [&file](uint8_t* buffer, size_t size) {
    DWORD count = 0;
    ReadFile(file.Get(), buffer, static_cast<DWORD>(size), &count, nullptr);
    return static_cast<size_t>(count);
  };
  std::vector<uint8_t> front;
  return ReadPackageFront(read, front, out, problem);
}
