// The files lfpack reads and writes: whole input files, the output written under a temporary name beside
// it and renamed into place, and questions of file identity. Paths are the ones the command line gave
// (made from its UTF-8 text once, by tools/platform/paths.h); messages show them as that text again
// (Utf8FromPath). Every file is opened as tools/platform/tool_files.h opens them: an input without
// following a link or waiting on a FIFO, an output only at a name this process just created.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/platform/tool_files.h"

namespace lfpack {

// The whole file at `path`. Refuses, before reading it, a link, a directory and anything else that is not
// a regular file (a FIFO or a device would block or never end), and a file that cannot be opened or read.
bool ReadInputFile(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string& error);

// True when `out` names nothing or a regular file, the only things an output may replace. False, with
// one line naming it in `error`, for a link (also one that leads to a regular file), a folder, a FIFO, a
// device or a socket.
bool CheckOutputTarget(const std::filesystem::path& out, std::string& error);

// The output file `out`, written first under a temporary name in the same directory (so the final rename
// stays on one file system): `.NAME.lfpack-PID.tmp`, or `.NAME.lfpack-PID-N.tmp` when something already
// holds that name; without `.NAME` when the name would pass the file system's limit of 255. The temporary file is
// created exclusively, readable by its owner only until it is complete; an interruption, a failure or the destructor
// removes it unless it was committed.
class TempOutput {
 public:
  TempOutput() = default;
  ~TempOutput();
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  // Refuses an output that CheckOutputTarget refuses, removes temporary files of `out` that ended runs
  // left (RemoveStaleTempFiles), then creates this run's, which also proves that the folder can be
  // written before any work is done. False, with the refusal or "cannot create a temporary file beside
  // OUT: reason" in `error`, when it cannot.
  bool Create(const std::filesystem::path& out, std::string& error);

  // Appends `size` bytes, or writes them at `offset`. False on a failure; WriteError then says why.
  bool Write(const uint8_t* data, size_t size);
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t size);

  // "cannot write OUT: the system's reason" for the last failed write.
  std::string WriteError() const;

  // The file is complete: it gets the permissions of a plainly created file and is renamed to the
  // output, unless the output's name has meanwhile come to hold something CheckOutputTarget refuses.
  // On failure it is removed and `error` says why ("cannot write OUT: reason").
  bool Commit(std::string& error);

  // Removes the temporary file (nothing when none is open or it was committed).
  void Discard();

  const std::filesystem::path& TempPath() const { return temp_; }

 private:
  NewFile file_;
  std::filesystem::path out_;
  std::filesystem::path temp_;
  bool open_ = false;
};

// Removes temporary files of `out` left by earlier runs whose process is gone (killed while writing):
// its own names only, regular files and links themselves (never what a link leads to), and only those
// owned by the user lfpack runs as.
void RemoveStaleTempFiles(const std::filesystem::path& out);

// Writes `data` to a temporary file beside `out` (TempOutput), then renames it to `out`. On failure
// nothing of it is left, also when the process is interrupted while writing.
bool WriteOutputFile(const std::filesystem::path& out, const std::vector<uint8_t>& data, std::string& error);

// True when `a` and `b` name the same file: the same file identity when both exist, else the same path
// once links and `..` are resolved.
bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `path` lies inside the directory `dir` (links and `..` resolved).
bool IsInsideDirectory(const std::filesystem::path& path, const std::filesystem::path& dir);

}  // namespace lfpack
