// Files as the tools meet them on shared machines: an input is opened without following a link and
// without blocking, and must be a regular file, and the same file its listing saw; an output is created
// exclusively at a name nothing holds, never through a link or into a FIFO that was put there.
// POSIX: open(O_NOFOLLOW | O_NONBLOCK) and fstat; open(O_CREAT | O_EXCL | O_NOFOLLOW), mode 0600 until
// the file is complete. Windows: CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT (OPEN_EXISTING; CREATE_NEW)
// and GetFileInformationByHandle(Ex), on the path's extended-length form (tools/platform/long_paths.h), so that
// paths of any length are reached; the new file gets the folder's inherited access list as any file does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// Which file a name leads to and the state it was in: device and inode, modification and change times on
// POSIX (st_mtim, st_ctim); volume serial number and file index, last-write and change times on Windows.
// A file system may give a freed inode (or file index) to the next new file, so a file replaced by
// another of the same size can have the same device and inode; its times tell it apart, and they also
// tell a file rewritten in place. Equal identities: the same file, not written to (nor its metadata
// changed) in between.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  int64_t modified = 0;  // nanoseconds since 1970 (POSIX), 100-nanosecond units since 1601 (Windows)
  int64_t changed = 0;   // the same units: the last change of the file's content or metadata
  bool operator==(const FileIdentity&) const = default;

  // The same file, whatever happened to it since: volume and file number alone.
  bool SameFile(const FileIdentity& other) const { return volume == other.volume && file == other.file; }
};

// The identity and size of the regular file at `path` itself (a link there is not followed). False, with
// the reason in `error` ("it is a link", "not a regular file", or the system's text), for anything else.
bool LookAtRegularFile(const std::filesystem::path& path, FileIdentity& identity, uint64_t& size, std::string& error);

// A regular file open for reading.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens the file at `path`: a link there is refused, not followed; a FIFO or a device is refused
  // without waiting for a writer; so is a directory. False, with the reason in `error` ("it is a link",
  // "it is a directory", "not a regular file", or the system's text), when nothing usable was opened.
  bool Open(const std::filesystem::path& path, std::string& error);

  // Reads up to `size` bytes; `got` is 0 at the end of the file. False when reading fails.
  bool Read(uint8_t* buffer, size_t size, size_t& got);

  // Of the file opened, as it was when it was opened.
  const FileIdentity& Identity() const { return identity_; }
  uint64_t Size() const { return size_; }

  void Close();

 private:
  intptr_t handle_ = -1;  // a file descriptor, or a HANDLE; -1 when closed on both
  FileIdentity identity_;
  uint64_t size_ = 0;
};

// A file this process has just created, open for writing.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates `path`, which must not exist: whatever holds the name (a file, a link, even one that leads
  // nowhere, a FIFO) makes it fail with `taken` true, and nothing of it is opened. Other failures give
  // the system's text in `error`. The file is readable by its owner only until Finish.
  bool Create(const std::filesystem::path& path, bool& taken, std::string& error);

  // Writes all `size` bytes at the end of what was written, or at `offset`. False on a failure, whose
  // reason WriteFailure then gives.
  bool Write(const uint8_t* data, size_t size);
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t size);

  // The system's text of the last failed write ("No space left on device"), empty before one.
  const std::string& WriteFailure() const { return writeFailure_; }

  // The file is complete: it gets the permissions of a plainly created file (0666 less the umask on
  // POSIX) and is closed. False, with the system's text in `error`, when either fails (a late write
  // failure shows here).
  bool Finish(std::string& error);

  // Closes the file without finishing it (its name stays; the caller removes it).
  void Close();

 private:
  intptr_t handle_ = -1;
  std::string writeFailure_;
};
