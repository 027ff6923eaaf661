// `lfpack create OUT.lfpk DIR [--dict-prop N] [--preset N] [--extreme] [--threads N] [--quiet]` and
// `lfpack list PKG`.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace lfpack {

// Writes the header and the entries of the package at `path` to `out`. False when the file cannot be
// read or the parser refuses it (the parser's text is in `error`; what it accepted is still listed).
bool ListPackage(const std::string& path, std::FILE* out, std::string& error);

// The commands with `args` starting at their first operand. Return the process exit code (0, 1 failure,
// 2 command-line error).
int RunCreateCommand(const std::vector<std::string>& args, std::FILE* err);
int RunListCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace lfpack
