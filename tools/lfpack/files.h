// The files lfpack reads and writes: whole input files, the output written under a temporary name beside
// it and renamed into place, and questions of file identity. Paths are UTF-8 text as given on the command
// line (tools/lfpack/paths.h converts them).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lfpack {

// The whole file at `path`. Refuses anything that is not a regular file (after links), before reading
// it (a FIFO or a device would block or never end), and a file that cannot be opened or read.
bool ReadInputFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);

// The temporary name of an output `out` of this process: `.NAME.lfpack-PID.tmp` in the same directory
// (so the final rename stays on one file system).
std::filesystem::path TempPathBeside(const std::filesystem::path& out);

// Removes temporary files of `out` left by earlier runs whose process is gone (killed while writing).
void RemoveStaleTempFiles(const std::filesystem::path& out);

// Renames the finished temporary file `temp` to `out`; on failure removes it. Either way an interruption
// removes nothing any more.
bool CommitTempFile(const std::filesystem::path& temp, const std::filesystem::path& out, std::string& error);

// Writes `data` to the temporary name beside `out`, then renames it to `out`. On failure nothing of it
// is left, also when the process is interrupted while writing.
bool WriteOutputFile(const std::string& out, const std::vector<uint8_t>& data, std::string& error);

// True when `a` and `b` name the same file: the same file identity when both exist, else the same path
// once links and `..` are resolved.
bool IsSameFile(const std::string& a, const std::string& b);

// True when `path` lies inside the directory `dir` (links and `..` resolved).
bool IsInsideDirectory(const std::string& path, const std::string& dir);

}  // namespace lfpack
