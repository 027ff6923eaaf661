// Shared pieces of the POSIX implementation of the Win32 subset (not for use outside platform/posix and
// the tools' half of the layer over POSIX, tools/platform/posix).
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace lf_posix {

// Writes the UTF-8 form of `code` (a code point up to U+10FFFF) to `out`, which has room for 4 bytes;
// returns the number of bytes written. The one encoder of the layer: both the path conversion below and
// WideCharToMultiByte use it.
size_t EncodeUtf8(uint32_t code, uint8_t* out);

// UTF-16 units (in wchar_t) to UTF-8. Surrogate pairs are combined. A lone surrogate in
// U+DC80..U+DCFF stands for the raw byte 0x80..0xFF (the form Utf8ToUtf16 gives bytes that are no valid
// UTF-8, so names read from the file system come back unchanged); any other lone surrogate makes the
// conversion fail (false). Units above 0xFFFF (impossible in UTF-16) fail as well.
bool Utf16ToUtf8(const wchar_t* text, size_t length, std::string& out);
// UTF-8 to UTF-16 for names that must come back unchanged: the strict decoder of encoding/utf8.h, where
// a byte that starts no valid sequence becomes the lone surrogate 0xDC00 + byte (see above); never fails.
std::wstring Utf8ToUtf16(const char* text, size_t length);
std::wstring Utf8ToUtf16(const std::string& text);

// A wide path as the system calls take it: UTF-8, every '\' turned into '/'. False (with the last error
// set to ERROR_INVALID_NAME, or ERROR_PATH_NOT_FOUND for an empty path) when it cannot be converted.
bool ToSystemPath(LPCWSTR path, std::string& out);

// Sets the last error for a failed call on `path` from errno `error`. ENOENT becomes ERROR_FILE_NOT_FOUND
// when the parent directory exists and ERROR_PATH_NOT_FOUND when it does not.
void SetErrorFromErrno(int error, const std::string& path);
DWORD ErrorFromErrno(int error);

// Writes `size` bytes to `fd`, again after an interruption (EINTR) and after a short write, until all
// are written or a write fails. `written` gets the count written either way. False on a failure, with
// errno telling why (EIO for a write that wrote nothing without an error).
bool WriteAll(int fd, const void* data, size_t size, size_t& written);

// The attribute bits Windows would report for the entry at `path`, from lstat (a symbolic link is not
// followed); false when lstat fails (errno set). `name` is the entry's last component (for HIDDEN).
bool AttributesOf(const std::string& path, DWORD& attributes);
bool AttributesOfAt(int dirFd, const char* name, DWORD& attributes);

// Every object the layer hands out as a HANDLE.
enum class HandleKind { File, Find, Process, Thread, Mutex };

struct PosixHandle {
  HandleKind kind;
  int fd = -1;               // File, Mutex (the lock file; -1 for an unnamed mutex)
  void* dir = nullptr;       // Find: the DIR* being listed
  std::wstring findPattern;  // Find: the last component of the pattern
  int findDotsLeft = 0;      // Find: how many of "." and ".." are still to be reported
  pid_t pid = 0;             // Process
  bool reaped = false;       // Process: waitpid has collected the status
  DWORD exitCode = 0;        // Process: the status once reaped
};

HANDLE NewHandle(HandleKind kind);
// The live handle of that kind, or nullptr with ERROR_INVALID_HANDLE set.
PosixHandle* LookUpHandle(HANDLE handle, HandleKind kind);
// Forgets and deletes a handle (closing nothing).
void DeleteHandle(PosixHandle* handle);

// Case-insensitive (ASCII) wildcard match of a file name with '*' and '?', as FindFirstFileW applies it.
bool MatchPattern(const std::wstring& pattern, const std::wstring& name);

// The command line recorded by main() of lf_platform_main (arguments as UTF-8).
void RecordArguments(int argc, char** argv);
// The Windows command line for `args` with the standard quoting, so that CommandLineToArgvW gives back
// exactly `args` (index 0 by the program-name rule: quoted when it holds white space, never escaped).
std::wstring BuildCommandLine(const std::vector<std::wstring>& args);
// The part of a command line after the program name and the blanks that follow it (wWinMain's argument).
const wchar_t* SkipProgramName(const wchar_t* commandLine);

}  // namespace lf_posix
