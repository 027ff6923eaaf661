// Held directories over handles: children opened relative to their parent's handle without following
// reparse points (NtOpenFile from ntdll), listed through the handle, deleted through their own handle.
#include "platform/directory_handles.h"

#include <windows.h>

#include <winternl.h>

#include "platform/windows/system_library.h"

namespace {

using NtOpenFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG, ULONG);
using StatusToErrorFunction = ULONG(NTAPI*)(NTSTATUS);

// ntdll's functions, looked up on first use (one thread: no guard needed).
NtOpenFileFunction ntOpenFile = nullptr;
StatusToErrorFunction statusToError = nullptr;
bool ntLookedUp = false;

bool HaveNtFunctions() {
  if (!ntLookedUp) {
    ntLookedUp = true;
    const HMODULE ntdll = LoadSystemLibrary(L"ntdll.dll");
    ntOpenFile = SystemFunction<NtOpenFileFunction>(ntdll, "NtOpenFile");
    statusToError = SystemFunction<StatusToErrorFunction>(ntdll, "RtlNtStatusToDosError");
  }
  if (ntOpenFile == nullptr || statusToError == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return false;
  }
  return true;
}

constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kStatusObjectPathNotFound = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS kStatusDeletePending = static_cast<NTSTATUS>(0xC0000056);

// Deletion flags of FileDispositionInfoEx (Windows 10 1607 and later; ignoring read-only from 1809).
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;
struct DispositionEx {
  DWORD flags;
};
// Its information class, which the headers name only for builds aimed at Windows 10 1607 and later.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// What a held directory is opened with: listing and opening its children. A walk's directories share
// everything, so that each can be opened once more for its deletion (it is deleted only when that open
// finds the same directory); a directory held for a long time does not share deletion, so nobody renames
// or deletes it meanwhile.
constexpr ACCESS_MASK kDirectoryAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kDirectoryShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ULONG kHoldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE Handle(const HeldDirectory& dir) { return reinterpret_cast<HANDLE>(dir.handle); }

// Opens `name` relative to `parent`, never following a reparse point. The NT status on failure.
NTSTATUS OpenRelative(const HeldDirectory& parent, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG options, HANDLE& out) {
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, Handle(parent), nullptr);
  IO_STATUS_BLOCK status{};
  return ntOpenFile(&out, access, &attributes, &status, share,
                    options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT);
}

bool ValidName(const std::wstring& name) {
  // An entry name, never a path: a separator would reach another directory.
  if (name.empty() || name.size() > 32767 || name.find_first_of(L"\\/") != std::wstring::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

// Takes `handle` into `out` with its identity; false (handle closed) when the object is no real directory.
bool Hold(HANDLE handle, HeldDirectory& out) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    SetLastError(error);
    return false;
  }
  out.open = true;
  out.handle = reinterpret_cast<intptr_t>(handle);
  out.volume = info.dwVolumeSerialNumber;
  out.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// Marks the object of `handle` for deletion: POSIX semantics (the name goes at once) and ignoring the
// read-only attribute where the system has them, else the classic disposition. The last error is set.
bool DeleteThrough(HANDLE handle) {
  DispositionEx ex{kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly};
  if (SetFileInformationByHandle(handle, kFileDispositionInfoEx, &ex, sizeof(ex))) return true;
  const DWORD error = GetLastError();
  if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
    return false;
  }
  FILE_DISPOSITION_INFO classic{TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof(classic)) != FALSE;
}

// The classic disposition refuses a read-only file. Its attribute is cleared first only when it has no
// other hard link (the attributes belong to the file, which other links outside share).
bool ClearReadOnlyOfSingleLink(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      info.nNumberOfLinks != 1) {
    return false;
  }
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof(basic))) return false;
  basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic)) != FALSE;
}

// Whether the entry `name` of `parent` is gone. A deletion takes effect when the last handle is closed
// (always so before POSIX semantics, and under Wine, which reports success even where the system then
// refuses): only a name that can no longer be opened counts as deleted.
bool NameGone(const HeldDirectory& parent, const std::wstring& name) {
  HANDLE handle = nullptr;
  const NTSTATUS status = OpenRelative(parent, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, handle);
  if (status >= 0) {
    CloseHandle(handle);
    return false;
  }
  return status != kStatusDeletePending;
}

// Closes `handle`, through which the deletion of `name` was asked for (`deleted`: whether it was taken),
// and confirms it by the name: one still there fails with `stillThere`. Keeps the deletion's own error.
bool CloseAndConfirmDeletion(const HeldDirectory& parent, const std::wstring& name, HANDLE handle, bool deleted,
                             DWORD stillThere) {
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!deleted) {
    SetLastError(error);
    return false;
  }
  if (!NameGone(parent, name)) {
    SetLastError(stillThere);
    return false;
  }
  return true;
}

}  // namespace

bool OpenDirectoryByPath(const std::wstring& path, HeldDirectory& out) {
  const HANDLE handle =
      CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  return Hold(handle, out);
}

namespace {

ChildKind OpenChildWith(const HeldDirectory& parent, const std::wstring& name, ACCESS_MASK access, ULONG share,
                        HeldDirectory& out) {
  if (!ValidName(name) || !HaveNtFunctions()) return ChildKind::Failed;
  HANDLE handle = nullptr;
  const NTSTATUS status = OpenRelative(parent, name, access, share, FILE_DIRECTORY_FILE, handle);
  if (status == kStatusObjectNameNotFound || status == kStatusObjectPathNotFound) return ChildKind::Missing;
  if (status == kStatusNotADirectory) return ChildKind::Other;
  if (status < 0) {
    SetLastError(statusToError(status));
    return ChildKind::Failed;
  }
  // The object opened is the entry itself: a junction or a directory link shows as a reparse point.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    SetLastError(error);
    return ChildKind::Failed;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    return ChildKind::Link;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(handle);
    return ChildKind::Other;
  }
  return Hold(handle, out) ? ChildKind::Directory : ChildKind::Failed;
}

}  // namespace

ChildKind OpenChildDirectory(const HeldDirectory& parent, const std::wstring& name, HeldDirectory& out) {
  return OpenChildWith(parent, name, kDirectoryAccess, kDirectoryShare, out);
}

ChildKind HoldChildDirectory(const HeldDirectory& parent, const std::wstring& name, HeldDirectory& out) {
  // No deletion access: a process that makes the directory its current one shares reading and writing
  // only, which an open for deletion would refuse.
  return OpenChildWith(parent, name, kDirectoryAccess, kHoldShare, out);
}

bool ListHeldDirectory(const HeldDirectory& dir, std::vector<HeldEntry>& entries) {
  // 64 KiB on the heap, aligned for the records the system writes into it.
  std::vector<uint64_t> storage(8 * 1024);
  BYTE* const buffer = reinterpret_cast<BYTE*>(storage.data());
  const DWORD bufferSize = static_cast<DWORD>(storage.size() * sizeof(uint64_t));
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(Handle(dir), kind, buffer, bufferSize)) {
      return GetLastError() == ERROR_NO_MORE_FILES;
    }
    kind = FileIdBothDirectoryInfo;
    size_t offset = 0;
    for (;;) {
      const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
      const std::wstring name(record->FileName, record->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        const DWORD attributes = record->FileAttributes;
        const bool directory =
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        entries.push_back({name, directory});
      }
      if (record->NextEntryOffset == 0) break;
      offset += record->NextEntryOffset;
    }
  }
}

bool DeleteHeldChild(const HeldDirectory& parent, const std::wstring& name) {
  if (!ValidName(name) || !HaveNtFunctions()) return false;
  const ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // Write access to the attributes is asked for the older systems' way with read-only files only.
  HANDLE handle = nullptr;
  NTSTATUS status =
      OpenRelative(parent, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE, share, 0, handle);
  if (status < 0) status = OpenRelative(parent, name, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, 0, handle);
  if (status < 0) {
    SetLastError(statusToError(status));
    return false;
  }
  // Something that became a real directory since the listing is not removed here.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    CloseHandle(handle);
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  bool deleted = DeleteThrough(handle);
  if (!deleted && GetLastError() == ERROR_ACCESS_DENIED && ClearReadOnlyOfSingleLink(handle)) {
    deleted = DeleteThrough(handle);
  }
  return CloseAndConfirmDeletion(parent, name, handle, deleted, ERROR_ACCESS_DENIED);
}

bool RemoveHeldDirectory(const HeldDirectory& parent, const std::wstring& name, HeldDirectory& dir) {
  if (!ValidName(name) || !HaveNtFunctions()) {
    CloseHeldDirectory(dir);
    return false;
  }
  // Opened once more under its name for the deletion (refused while another process has it open without
  // sharing deletion, as its current directory for one), and deleted only when it is the directory held.
  HANDLE handle = nullptr;
  const NTSTATUS status = OpenRelative(parent, name, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kDirectoryShare,
                                       FILE_DIRECTORY_FILE, handle);
  CloseHeldDirectory(dir);
  if (status == kStatusObjectNameNotFound) return true;
  if (status < 0) {
    SetLastError(statusToError(status));
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool same = GetFileInformationByHandle(handle, &info) &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                    info.dwVolumeSerialNumber == dir.volume &&
                    ((static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) == dir.file;
  if (!same) {
    CloseHandle(handle);
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  return CloseAndConfirmDeletion(parent, name, handle, DeleteThrough(handle), ERROR_DIR_NOT_EMPTY);
}

bool ReopenParentDirectory(const HeldDirectory& child, const HeldDirectory& expected, HeldDirectory& out) {
  // By its file number on the same volume: exactly that directory, wherever it is now.
  FILE_ID_DESCRIPTOR id{};
  id.dwSize = sizeof(id);
  id.Type = FileIdType;
  id.FileId.QuadPart = static_cast<LONGLONG>(expected.file);
  const HANDLE handle = OpenFileById(Handle(child), &id, kDirectoryAccess, kDirectoryShare, nullptr,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) return false;
  HeldDirectory parent;
  if (!Hold(handle, parent)) return false;
  if (parent.volume != expected.volume || parent.file != expected.file) {
    CloseHeldDirectory(parent);
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  out = parent;
  return true;
}

void CloseHeldDirectory(HeldDirectory& dir) {
  if (dir.open) CloseHandle(Handle(dir));
  dir.open = false;
  dir.handle = 0;
}

size_t HeldDirectoryLimit() { return static_cast<size_t>(-1); }
