#include "stub/stage.h"

#include "platform/win32.h"

bool WriteStageToFile(const std::wstring& path) {
  HRSRC resource = FindResourceW(nullptr, L"STAGE", RT_RCDATA);
  if (resource == nullptr) {
    return false;
  }
  const DWORD size = SizeofResource(nullptr, resource);
  if (size == 0) {
    return false;
  }
  HGLOBAL loaded = LoadResource(nullptr, resource);
  if (loaded == nullptr) {
    return false;
  }
  const void* bytes = LockResource(loaded);
  if (bytes == nullptr) {
    return false;
  }
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes, size, &written, nullptr);
  CloseHandle(file);
  return ok != FALSE && written == size;
}
