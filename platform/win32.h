// The Win32 names through which the code reaches the operating system: one of the platform layer's two
// ways in.
//
// On Windows it is <windows.h>, with CommandLineToArgvW taken at run time from shell32.dll in the system
// directory (platform/windows/command_line.cpp: no executable imports shell32). Elsewhere it declares the
// Win32 subset the stub uses, with the Win32 names, types and constants, implemented over POSIX in
// platform/posix/.
//
// The other way in: a service that Windows offers only as several calls, or not at all, has a small header
// of its own beside this one, with one implementation per build (platform/windows/, platform/posix/), so
// that the code above the layer calls one function instead of repeating the calls or knowing the build:
// ownership.h (private directories and who owns a file), process_probe.h (is a process still running),
// sha256.h (the system's SHA-256, loaded on first use), verbatim.h (the literal form of a directory path),
// dll_search.h (the DLL search restricted to the system directory), format.h (bounded wide printf) and
// directory_handles.h (directories held open while a tree below them is removed). Two are the same inline
// code for both builds: quote_argument.h (the Windows quoting of one argument) and utf8_bytes.h (UTF-8
// text written to a C stream as its bytes).
// The tools' half of the layer, which the stub never links, is a folder of its own, tools/platform/
// (console output and whether standard error is a terminal, links, the tools' files, removal on
// interruption, running a program, the machine's physical memory, the tools' entry point).
//
// Wide text is UTF-16 code units in wchar_t on both builds. On Linux wchar_t is 32 bits wide but holds
// UTF-16 units, surrogate pairs included; the POSIX layer converts wide paths to UTF-8 at the system-call
// boundary and treats both '\' and '/' as separators.
//
// What Linux cannot have is not faked, and where the POSIX layer differs from Windows it says so here
// (Wine, the reference the layer's tests hold it against, agrees with the POSIX layer unless noted):
// - Paths: UTF-16 is converted to UTF-8, surrogate pairs combined; '\' becomes '/'. No drive letters:
//   paths are POSIX paths. A byte of a file name that is no UTF-8 shows up as the lone surrogate
//   U+DC00 + byte and converts back to the same byte; any other lone surrogate in a path fails with
//   ERROR_INVALID_NAME. "." and ".." are left to the system (Windows removes them from the text first).
//   A trailing separator names a directory: opening such a path, or deleting or removing one that
//   names a file, fails with ERROR_INVALID_NAME; GetFileAttributesW of "file\" gives
//   ERROR_PATH_NOT_FOUND (as Wine does).
// - Errors: ENOENT gives ERROR_FILE_NOT_FOUND when the parent directory exists and ERROR_PATH_NOT_FOUND
//   when it does not; ENOTDIR ERROR_PATH_NOT_FOUND; EACCES, EPERM, EISDIR, EROFS ERROR_ACCESS_DENIED;
//   ENOSPC, EDQUOT ERROR_DISK_FULL; EFBIG ERROR_FILE_TOO_LARGE; ENAMETOOLONG ERROR_FILENAME_EXCED_RANGE;
//   ENOTEMPTY ERROR_DIR_NOT_EMPTY; EBUSY ERROR_BUSY; ELOOP ERROR_CANT_RESOLVE_FILENAME.
// - Share modes are accepted and ignored: another process may open a file that Windows would refuse.
//   Files are created with mode 0666 less the umask, directories with 0700 (a private working directory
//   even in a shared /tmp). Every descriptor is close-on-exec: no child inherits a handle.
// - CreateFileW: the dispositions are OPEN_EXISTING and CREATE_ALWAYS; CREATE_ALWAYS on an existing
//   file truncates it and succeeds with ERROR_ALREADY_EXISTS; a directory is refused with
//   ERROR_ACCESS_DENIED (no FILE_FLAG_BACKUP_SEMANTICS); a read-only file is not opened for writing,
//   also not by root. Overlapped I/O is not offered (ERROR_INVALID_PARAMETER).
//   FILE_FLAG_OPEN_REPARSE_POINT means: never follow a symbolic link in the last component. Windows then
//   opens the link itself; POSIX cannot open a link for reading or writing, so the open is refused by the
//   system call itself (O_NOFOLLOW; ELOOP gives ERROR_CANT_RESOLVE_FILENAME), also for a dangling link.
//   Without the flag a link in the last component is followed.
// - Attributes (from lstat): a directory is FILE_ATTRIBUTE_DIRECTORY, any other file
//   FILE_ATTRIBUTE_ARCHIVE (as Wine reports); READONLY when the owner's write bit is clear; HIDDEN for
//   names beginning with a dot ("." and ".." excepted). Only READONLY is settable (it clears all write
//   bits, or sets the owner's); HIDDEN, SYSTEM, ARCHIVE and NORMAL are accepted and dropped. A
//   read-only file is not deleted until READONLY is cleared, as on Windows.
// - A symbolic link is FILE_ATTRIBUTE_REPARSE_POINT plus FILE_ATTRIBUTE_DIRECTORY when it points at a
//   directory (as Windows shows a directory link), else plus ARCHIVE (also when it points nowhere).
//   "name\" with a trailing separator still means the link. DeleteFileW removes a link itself, and
//   RemoveDirectoryW removes a link to a directory itself; neither ever touches the target. (Wine
//   differs on Unix links: it shows a link to a file as a plain file, hides a dangling link, refuses to
//   remove a directory link with ERROR_DIR_NOT_EMPTY, and DeleteFileW on a link to a file deletes the
//   target and keeps the link.)
// - FindFirstFileW lists "." and ".." first, then the directory's entries in the file system's order;
//   '*' and '?' match without regard to ASCII letter case. CloseHandle does not close a search.
// - GetTempPathW: TMPDIR when set and not empty, else /tmp; made absolute against the current directory;
//   ends in exactly one '/'. A too-small buffer gets the size needed (terminator included) and is
//   cleared to zeros (as Wine does).
// - GetCommandLineW: built from the arguments main() of lf_platform_main recorded (from
//   /proc/self/cmdline in programs with their own main()), quoted so that CommandLineToArgvW gives them
//   back exactly; the program name is quoted when it holds white space and cannot hold a '"'.
//   CommandLineToArgvW returns one malloc block (LocalFree frees it); "" gives the program's own path.
// - CreateProcessW: the command line is split with CommandLineToArgvW and handed to execv (no search
//   path; without an application name the first argument is the program; a relative program path is
//   taken against the caller's current directory). A regular file of the user that lacks the owner's
//   execute bit gets it first, as Windows starts a program file without one. Exec failures come back:
//   ENOEXEC ERROR_BAD_EXE_FORMAT, ENOENT ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND for a missing
//   directory), EACCES and a directory ERROR_ACCESS_DENIED, a current directory that is no directory
//   ERROR_DIRECTORY; no child is left behind. The environment is inherited (an environment block is
//   refused with ERROR_INVALID_PARAMETER); handle inheritance and creation flags are ignored (no handle
//   is ever inherited). The thread handle can only be closed.
// - Exit codes are 8 bits (0..255); a child ended by a signal gives 128 + the signal number.
//   WaitForSingleObject works on process handles only and waits INFINITE only (any other time fails
//   with ERROR_INVALID_PARAMETER).
// - CreateMutexW with a name is an exclusive flock on "<temp>lumenfold-<uid>/mutex-<name>.lock" (temp
//   from GetTempPathW, so processes with different TMPDIR do not see each other); the directory is
//   created with mode 0700 and refused (ERROR_ACCESS_DENIED) unless it is a real directory of the user
//   that no one else may write to. Another open handle to the name, in this or another process, gives
//   ERROR_ALREADY_EXISTS (with a handle); otherwise the last error is 0. A backslash may only end a
//   "Local\" or "Global\" prefix (else ERROR_PATH_NOT_FOUND); both prefixes mean the same here. The
//   lock lives as long as the handle that took it (for the stub: the process); initial ownership and
//   waits are not modelled.
// - Sleep pauses the thread (resumed after a signal until the time is up); GetTickCount64 counts
//   milliseconds of a monotonic clock (CLOCK_MONOTONIC) whose start is unspecified.
// - MessageBoxW writes "[caption] text\n" as UTF-8 to standard error in one write (caption "Error"
//   when none is given) and returns IDOK.
// - Resources come from a table the program publishes (platform/posix/resources.h).
#pragma once

#if defined(_WIN32)

#include <windows.h>

// The system's CommandLineToArgvW, called through shell32.dll loaded from the system directory.
LPWSTR* LfCommandLineToArgvW(LPCWSTR commandLine, int* numArgs);
#define CommandLineToArgvW LfCommandLineToArgvW

#else

#include <cstddef>
#include <cstdint>

#define WINAPI

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t SIZE_T;
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char CHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;

typedef void* HANDLE;
typedef HANDLE HINSTANCE;
typedef HANDLE HMODULE;
typedef HANDLE HRSRC;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HANDLE HWND;

typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

#define MAX_PATH 260

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

#define TRUE 1
#define FALSE 0

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(0xFFFFFFFFu))

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u

#define FILE_BEGIN 0u
#define FILE_END 2u

#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_NOT_SAME_DEVICE 17u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_BROKEN_PIPE 109u
#define ERROR_DISK_FULL 112u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME 123u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_BUSY 170u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_BAD_EXE_FORMAT 193u
#define ERROR_FILE_TOO_LARGE 223u
#define ERROR_DIRECTORY 267u
#define ERROR_NO_UNICODE_TRANSLATION 1113u
#define ERROR_CANT_RESOLVE_FILENAME 1921u
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812u
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813u
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u

#define CP_UTF8 65001u

#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u
#define MB_ICONINFORMATION 0x00000040u
#define IDOK 1

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#define RT_RCDATA MAKEINTRESOURCEW(10)

// Files and directories.
HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition, DWORD flagsAndAttributes,
                          HANDLE templateFile);
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod);
BOOL WINAPI CloseHandle(HANDLE object);
BOOL WINAPI DeleteFileW(LPCWSTR fileName);
DWORD WINAPI GetFileAttributesW(LPCWSTR fileName);
// Called only by the tests (their scratch directories and the layer's own tests): the product removes
// files and directories, read-only ones included, through held handles (platform/directory_handles.h).
BOOL WINAPI SetFileAttributesW(LPCWSTR fileName, DWORD attributes);
BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
// Called only by the tests, as SetFileAttributesW above.
BOOL WINAPI RemoveDirectoryW(LPCWSTR pathName);
HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
BOOL WINAPI FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData);
BOOL WINAPI FindClose(HANDLE findFile);

// Process and system.
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD errorCode);
DWORD WINAPI GetCurrentProcessId();
DWORD WINAPI GetTempPathW(DWORD bufferLength, LPWSTR buffer);
LPWSTR WINAPI GetCommandLineW();
LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* numArgs);
HLOCAL WINAPI LocalFree(HLOCAL memory);
BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                           LPPROCESS_INFORMATION processInformation);
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
void WINAPI Sleep(DWORD milliseconds);
ULONGLONG WINAPI GetTickCount64();

// Resources of the running program (the Linux stub links them in as data, see platform/posix/resources.h).
HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);
HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
LPVOID WINAPI LockResource(HGLOBAL resourceData);

// Text.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wideChar,
                               int wideCharCount);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int wideCharCount, LPSTR multiByte,
                               int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar);

// User interface.
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The program's entry point, called by the layer's main() with the recorded arguments.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

#endif
