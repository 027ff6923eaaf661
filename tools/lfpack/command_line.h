// The command line of lfpack: a table of its commands (`create`, `list`, `extract`, `verify`, `setup`),
// each with its help, and the words every tool answers: `--help`, `-h`, `help [COMMAND]`, `COMMAND --help`
// and `--version`. The commands themselves: tools/lfpack/create_and_list.h, tools/lfpack/inspect_commands.h,
// tools/lfpack/setup_command.h.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace lfpack {

// `args` without the program name. Returns the process exit code: 0 success (help and version on `out`
// included), 1 failure, 2 command-line error (one line on `err`; with no arguments or an unknown
// command, the usage).
int RunCommandLine(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The usage of every command, and where to find more.
void PrintUsage(std::FILE* file);

// The help of `command` (its usage, what it does, each option with its range and default); false when
// lfpack has no such command.
bool PrintCommandHelp(const std::string& command, std::FILE* file);

// lfpack's version (the project's) and the LZMA SDK release it encodes with, two lines.
std::string VersionText();

}  // namespace lfpack
