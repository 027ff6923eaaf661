/*
 * Finds resources in the running executable and either copies the package to a file or hashes it
 * against the stored digest. Both public functions get their bytes through FindRcdata, whose
 * pointers lead into the loaded module, so nothing is freed afterwards.
 */
#include "stub/stage.h"

#include <cstdint>
#include <cstring>

#include "fsutil/scoped_file.h"
#include "package/names.h"
#include "platform/sha256.h"
#include "platform/win32.h"

namespace {

// The bytes of the RT_RCDATA resource `name` of the executable, or false when it is absent or empty.
bool FindRcdata(const wchar_t* name, const unsigned char*& bytes, DWORD& size) {
  HRSRC resource = FindResourceW(nullptr, name, RT_RCDATA);
  if (resource == nullptr) return false;
  size = SizeofResource(nullptr, resource);
  // A zero size skips the load, which leaves bytes null and the result false.
  HGLOBAL loaded = size == 0 ? nullptr : LoadResource(nullptr, resource);
  bytes = loaded == nullptr ? nullptr : static_cast<const unsigned char*>(LockResource(loaded));
  return bytes != nullptr;
}

}  // namespace

bool WriteStageToFile(const std::wstring& path, DWORD& writeError) {
  writeError = 0;
  const unsigned char* bytes = nullptr;
  DWORD size = 0;
  if (!FindRcdata(kStageResourceName, bytes, size)) {
    return false;
  }
  ScopedFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) {
    writeError = GetLastError();
    return false;
  }
  DWORD written = 0;
  if (WriteFile(file.Get(), bytes, size, &written, nullptr) == FALSE) {
    // Read before the return, because closing the file could replace the thread's last error.
    writeError = GetLastError();
    return false;
  }
  if (written != size) {
    // WriteFile itself succeeded here, so a code is supplied; 0 would mean a missing resource.
    writeError = ERROR_DISK_FULL;
    return false;
  }
  return true;
}

bool StageDigestMatches() {
  const unsigned char* expected = nullptr;
  DWORD expectedSize = 0;
  // Separates an absent digest, which passes, from an empty one, which FindRcdata also answers
  // with false.
  if (FindResourceW(nullptr, kStageDigestResourceName, RT_RCDATA) == nullptr) return true;
  if (!FindRcdata(kStageDigestResourceName, expected, expectedSize) || expectedSize != kSha256Size) return false;
  const unsigned char* stage = nullptr;
  DWORD stageSize = 0;
  if (!FindRcdata(kStageResourceName, stage, stageSize)) return true;
  uint8_t digest[kSha256Size];
  if (!Sha256(stage, stageSize, digest)) return false;
  return std::memcmp(digest, expected, kSha256Size) == 0;
}
