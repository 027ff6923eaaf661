// The package writer: packs files into a .lfpk package (header, index, one raw LZMA2 stream made with
// liblzma) and lists a package's header and entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace lfpack {

struct PackOptions {
  uint8_t dictProp = 22;   // header's dictionary property (0-40); 22 is 8 MiB
  uint32_t preset = 6;     // liblzma preset 0-9
  bool extreme = false;    // LZMA_PRESET_EXTREME
};

struct MemoryEntry {
  std::string path;             // relative, slash-separated, UTF-8
  std::vector<uint8_t> content;
};

// A raw LZMA2 stream (no container; ends with 0x00) of `size` bytes at `data`.
bool EncodeLzma2(const uint8_t* data, size_t size, const PackOptions& options, std::vector<uint8_t>& out,
                 std::string& error);

// A whole package of in-memory entries, in the order given. Paths are checked with the reader's rules.
bool BuildPackage(const std::vector<MemoryEntry>& entries, const PackOptions& options,
                  std::vector<uint8_t>& out, std::string& error);

// Packs every regular file below `dir` (byte-wise sorted relative paths, slash-separated; directories
// themselves are not entries, empty files are) into `outPath`. Files are read and encoded in pieces.
bool CreatePackageFromDirectory(const std::string& outPath, const std::string& dir, const PackOptions& options,
                                std::string& error);

// Writes the header and the entries of the package at `path` to `out`. False when the file cannot be
// read or the parser refuses it (the parser's text is in `error`; what it accepted is still listed).
bool ListPackage(const std::string& path, std::FILE* out, std::string& error);

// The command line: `lfpack create OUT.lfpk DIR [--dict-prop N] [--preset N] [--extreme]`,
// `lfpack list PKG`, `lfpack setup OUT.exe --stub STUB.exe ...` (tools/lfpack/setup.h). Returns the process exit code.
int RunCommandLine(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace lfpack
