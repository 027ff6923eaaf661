// The package writer: a .lfpk package (header, index, one raw LZMA2 stream) from in-memory entries or
// from the files below a directory. Entry paths are checked with the stub's reader rules first, so a plan
// the reader would refuse writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/package_writer/encode_entries.h"
#include "tools/package_writer/pack_options.h"

namespace lfpack {

// What a written package (or a setup around one) holds, for the closing line of a command: the file's
// size, the entries, their bytes and the package's size.
struct OutputTotals {
  uint64_t bytes = 0;
  uint64_t entries = 0;
  uint64_t payloadBytes = 0;
  uint64_t packageBytes = 0;
};

struct MemoryEntry {
  std::string path;  // relative, slash-separated, UTF-8
  std::vector<uint8_t> content;
};

// A whole package of in-memory entries, in the order given.
bool BuildPackage(const std::vector<MemoryEntry>& entries, const PackOptions& options, std::vector<uint8_t>& out,
                  std::string& error);

// Sees the listed entries before they are encoded and may give an entry other content (another `file`,
// or `content` in memory, and its `size`, as --sign-payload does with signed copies); false stops the
// packing with `error`.
using EntryEditor = std::function<bool(std::vector<EntrySource>& entries, std::string& error)>;

// The package of every regular file below `dir` (as CreatePackageFromDirectory), in memory; `edit`, when
// given, sees the listing first, once its names and count have passed the checks of the index.
bool PackDirectory(const std::filesystem::path& dir, const PackOptions& options, std::vector<uint8_t>& out,
                   std::string& error, const EntryEditor& edit = nullptr);

// Lists every regular file below `dir`, sorted byte-wise by
// entry name, each with its size and file identity as the listing saw it (the file itself, not followed)
// and named below the system's form of `dir` (tools/platform/long_paths.h), so that paths of any length are
// listed and opened. Refuses a link, anything else that is not a regular file or a directory, and a name
// holding a backslash, and, when `output` is given, a listed file that is the same file as `output`
// (known by its file identity: a hard link of it elsewhere).
bool ListDirectory(const std::filesystem::path& dir, const std::filesystem::path& output,
                   std::vector<EntrySource>& entries, std::string& error);

// Packs every regular file below `dir` (byte-wise sorted relative paths, slash-separated; directories
// themselves are not entries, empty files are) into `outPath`. Files are read and encoded in pieces.
// Refuses, before any work, an output inside `dir`, one that is the same file as a listed file, and one
// that TempOutput refuses (a link, a folder, a FIFO, a device); the folder of `outPath` is proven writable
// by creating the temporary file first. On failure nothing is left at `outPath`, and what was there is
// untouched.
bool CreatePackageFromDirectory(const std::filesystem::path& outPath, const std::filesystem::path& dir,
                                const PackOptions& options, std::string& error);

}  // namespace lfpack
