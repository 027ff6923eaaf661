// The write end of one extracted entry: creates the file (and the directories above it), writes bytes in
// bounded system calls, counts them and keeps the text of its last failure.
#pragma once

#include <cstdint>
#include <string>

#include "fsutil/scoped_file.h"
#include "platform/win32.h"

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
  bool Open(const std::wstring& path, size_t base);
  // Writes `size` bytes at the end of the open file. A size of 0 succeeds without a system call.
  bool Write(const uint8_t* data, uint64_t size);
  // Closes the file if one is open. bytesWritten and lastError stay.
  void Close();

  ScopedFile handle;           // not open: closed
  uint64_t bytesWritten = 0;   // since the last successful Open
  std::wstring lastError;      // the most recent failure; never cleared by a success
  WriteCall writeCall = &WriteFile;
};
