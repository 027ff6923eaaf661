/*
 * Hands the command line to lfpack::RunCommandLine and returns its exit code.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "platform/tool_main.h"
#include "tools/lfpack/command_line.h"

int ToolMain(const std::vector<std::string>& arguments) {
  return lfpack::RunCommandLine(arguments, stdout, stderr);
}
