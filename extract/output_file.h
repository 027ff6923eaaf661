// The write end of one extracted entry: creates the file (and the directories above it), writes bytes in
// bounded system calls, counts them and keeps the text of its last failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fsutil/scoped_file.h"
#include "platform/win32.h"

// Directories below a destination that one extraction has already found to be real directories (not
// links): those it checked, and those it made itself and looked at once made. Later entries in them are
// opened without looking at their way again, so the cost of an entry does not grow with its depth. Only
// a directory found so is remembered, never what lies below it: a name that appears later in one of
// them is looked at on its own. Kept by the caller for the length of one extraction, never longer.
class CheckedDirectories {
 public:
  bool Contains(const std::wstring& path) const;
  void Add(const std::wstring& path);

 private:
  std::vector<std::wstring> paths_;  // sorted, each once (packages list a directory's entries together,
                                     // so a new directory mostly goes to the end)
};

// The text of a write that failed with the system's error `code`, as every report of one words it.
std::wstring WriteFailureText(unsigned long code);

class OutputFile {
 public:
  // The system write; a test may put a wrapper of its own in its place.
  using WriteCall = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);

  // A single system write carries at most this many bytes.
  static constexpr uint64_t kMaxWriteCall = 1048576;

  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Closes a file still open, creates the parent directories of `path`, then creates `path` empty
  // (replacing a file of that name), opened for writing without sharing. Nothing is written through a
  // link: an existing link at `path` fails the open (ERROR_ACCESS_DENIED), and a link that appears there
  // meanwhile is not followed (on POSIX the system call refuses it).
  bool Open(const std::wstring& path) { return Open(path, path.size()); }
  // The same, and no directory of `path` after its first `base` characters (the destination) may be an
  // existing link either: such a link fails the open before any directory is created, so that nothing
  // is created or changed outside the destination.
  bool Open(const std::wstring& path, size_t base) { return Open(path, base, nullptr); }
  // The same, and the directories of `path` after the destination that `checked` holds are taken as
  // found: only the others are looked at, and each one found to be a real directory is added to it.
  bool Open(const std::wstring& path, size_t base, CheckedDirectories* checked);
  // Writes `size` bytes at the end of the open file. A size of 0 succeeds without a system call.
  bool Write(const uint8_t* data, uint64_t size);
  // Closes the file if one is open. bytesWritten and lastError stay.
  void Close();

  ScopedFile handle;          // not open: closed
  uint64_t bytesWritten = 0;  // since the last successful Open
  std::wstring lastError;     // the most recent failure; never cleared by a success
  WriteCall writeCall = &WriteFile;
};
