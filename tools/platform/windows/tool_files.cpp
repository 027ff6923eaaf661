// The tools' files over handles: CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT (OPEN_EXISTING for
// inputs, CREATE_NEW for new files), GetFileInformationByHandle and GetFileInformationByHandleEx
// (FileBasicInfo, for the change time). Every path is opened in its
// extended-length form (SystemPath), so that files past 260 characters are reached too.
#include "tools/platform/tool_files.h"

#include <windows.h>

#include "fsutil/text.h"
#include "tools/platform/long_paths.h"

namespace {

HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The system's text for `code` in UTF-8, on one line without its final full stop.
std::string SystemText(DWORD code) {
  wchar_t text[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof(text) / sizeof(text[0]), nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ' ||
                        text[length - 1] == L'.')) {
    --length;
  }
  for (DWORD i = 0; i < length; ++i) {
    if (text[i] == L'\r' || text[i] == L'\n') {
      text[i] = L' ';
    }
  }
  // Only shown: converted leniently, like every text the tools show.
  const std::string out = WideToUtf8(std::wstring_view(text, length));
  return out.empty() ? "system error " + std::to_string(code) : out;
}

// The reason the file open at `handle` is no regular file, or nullptr when it is one; `info` and `basic`
// get what the system says of it. A link (any reparse point) is opened as itself here, never followed.
const char* NotRegularReason(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info, FILE_BASIC_INFO& basic, DWORD& error) {
  error = 0;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return "not a regular file";  // a pipe, a console, a device such as NUL
  }
  if (!GetFileInformationByHandle(handle, &info) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof(basic))) {
    error = GetLastError();
    return "";
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return "it is a link";
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "it is a directory";
  }
  return nullptr;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info, const FILE_BASIC_INFO& basic) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                      basic.LastWriteTime.QuadPart, basic.ChangeTime.QuadPart};
}

uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// Opens `path` itself (a reparse point is not followed) with `access`; a directory opens too, so that it
// can be named as one.
HANDLE OpenItself(const std::filesystem::path& path, DWORD access, DWORD flags) {
  return CreateFileW(SystemPath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// Opens `path` itself (OpenItself) with `access` and `flags` and judges what it is: the handle of a
// regular file, with its identity and size, or INVALID_HANDLE_VALUE with the reason in `error`.
HANDLE OpenRegularFile(const std::filesystem::path& path, DWORD access, DWORD flags, FileIdentity& identity,
                       uint64_t& size, std::string& error) {
  const HANDLE handle = OpenItself(path, access, flags);
  if (handle == INVALID_HANDLE_VALUE) {
    error = SystemText(GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  DWORD code = 0;
  if (const char* reason = NotRegularReason(handle, info, basic, code)) {
    error = code != 0 ? SystemText(code) : reason;
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  identity = IdentityOf(info, basic);
  size = SizeOf(info);
  return handle;
}

}  // namespace

bool LookAtRegularFile(const std::filesystem::path& path, FileIdentity& identity, uint64_t& size, std::string& error) {
  const HANDLE handle = OpenRegularFile(path, FILE_READ_ATTRIBUTES, 0, identity, size, error);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(handle);
  return true;
}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::filesystem::path& path, std::string& error) {
  Close();
  const HANDLE handle = OpenRegularFile(path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN, identity_, size_, error);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(handle);
  return true;
}

bool InputFile::Read(uint8_t* buffer, size_t size, size_t& got) {
  const DWORD request = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  DWORD count = 0;
  const bool ok = ReadFile(Handle(handle_), buffer, request, &count, nullptr) != FALSE;
  got = ok ? count : 0;
  return ok;
}

void InputFile::Close() {
  if (handle_ != -1) {
    CloseHandle(Handle(handle_));
    handle_ = -1;
  }
}

NewFile::~NewFile() { Close(); }

bool NewFile::Create(const std::filesystem::path& path, bool& taken, std::string& error) {
  Close();
  // CREATE_NEW fails on any name that exists; with FILE_FLAG_OPEN_REPARSE_POINT a link there counts as
  // the name itself, never as the place it leads to.
  const HANDLE handle = CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    error = SystemText(code);
    return false;
  }
  taken = false;
  handle_ = reinterpret_cast<intptr_t>(handle);
  return true;
}

bool NewFile::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    const DWORD request = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(Handle(handle_), data, request, &written, nullptr) || written == 0) {
      writeFailure_ = SystemText(written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError());
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool NewFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
  LARGE_INTEGER current{};
  LARGE_INTEGER target{};
  target.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(Handle(handle_), LARGE_INTEGER{}, &current, FILE_CURRENT) ||
      !SetFilePointerEx(Handle(handle_), target, nullptr, FILE_BEGIN)) {
    writeFailure_ = SystemText(GetLastError());
    return false;
  }
  if (!Write(data, size)) {
    return false;
  }
  if (!SetFilePointerEx(Handle(handle_), current, nullptr, FILE_BEGIN)) {
    writeFailure_ = SystemText(GetLastError());
    return false;
  }
  return true;
}

bool NewFile::Finish(std::string& error) {
  // The file already has the permissions of any new file in its folder (the inherited access list).
  const HANDLE handle = Handle(handle_);
  handle_ = -1;
  if (!CloseHandle(handle)) {
    error = SystemText(GetLastError());
    return false;
  }
  return true;
}

void NewFile::Close() {
  if (handle_ != -1) {
    CloseHandle(Handle(handle_));
    handle_ = -1;
  }
}
