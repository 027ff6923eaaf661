// The command line of lfpack: `lfpack create OUT.lfpk DIR [--dict-prop N] [--preset N] [--extreme]
// [--threads N] [--quiet]`,
// `lfpack list FILE`, `lfpack extract FILE DIR [--no-verify]`, `lfpack verify FILE`
// (tools/lfpack/inspect_commands.h), `lfpack setup OUT.exe --stub STUB.exe ...` (tools/lfpack/setup_command.h).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace lfpack {

// `args` without the program name. Returns the process exit code: 0 success, 1 failure, 2 command-line
// error (the usage is printed on `err`, except after a bad --threads value: one line then).
int RunCommandLine(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The usage text of every command.
void PrintUsage(std::FILE* err);

}  // namespace lfpack
