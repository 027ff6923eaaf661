// `lfpack create OUT.lfpk DIR [--dict-prop N] [--preset N] [--extreme] [--threads N] [--quiet]` and
// `lfpack list FILE` (a package or a setup).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/package_writer/package_writer.h"

namespace lfpack {

// Places up to `size` bytes of a package at `buffer`, filling it unless the source ends, and returns their
// count (0 at the end or on a failure).
using PackageReadFunction = std::function<size_t(uint8_t* buffer, size_t size)>;

// Writes the header and the entries of the package that `read` gives to `out`. False when the parser
// refuses it (the refusal in English, ToolText, is in `error`; what it accepted is still listed).
bool ListPackageFront(const PackageReadFunction& read, std::FILE* out, std::string& error);

// Writes the header and the entries of the package at `path` to `out`; for a setup (a file that starts
// with "MZ") first its own facts (ListSetup, tools/lfpack/inspect_commands.h). False when the file cannot
// be read or the parser refuses it (the refusal in English, ToolText, is in `error`; what it accepted is
// still listed).
bool ListPackage(const std::string& path, std::FILE* out, std::string& error);

// What a command that packs wrote: the output's size, the package's entries and the bytes they hold, and
// the package's own size (the output itself for `lfpack create`, the embedded package for a setup).
// The closing line of a command that wrote `path` (`prefix` is the command's, as its messages begin):
// "wrote PATH: N bytes, E entries, P payload bytes (R %), MORE, S s", PATH as the command line gave it, R
// the package's size as a share of the payload bytes (left out for an empty payload), MORE only when
// given.
std::string SummaryLine(const std::string& prefix, const std::filesystem::path& path, const OutputTotals& totals,
                        const std::string& more, double seconds);

// Seconds from `start` to now.
double SecondsSince(std::chrono::steady_clock::time_point start);

// The commands with `args` starting at their first operand. Return the process exit code (0, 1 failure,
// 2 command-line error).
int RunCreateCommand(const std::vector<std::string>& args, std::FILE* err);
int RunListCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace lfpack
