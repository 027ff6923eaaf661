/*
 * Hands the program's arguments and standard streams to the command-line runner.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "tools/lfpack/command_line.h"
#include "tools/platform/tool_main.h"

int ToolMain(const std::vector<std::string>& arguments) { return lfpack::RunCommandLine(arguments, stdout, stderr); }
