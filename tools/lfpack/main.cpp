#include <cstdio>
#include <string>
#include <vector>

#include "tools/lfpack/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return lfpack::RunCommandLine(args, stdout, stderr);
}
