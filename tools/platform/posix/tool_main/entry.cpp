// The entry point of a command-line tool on POSIX: the arguments are the bytes the program was given.
#include <string>
#include <vector>

#include "tools/platform/tool_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
  }
  return ToolMain(arguments);
}
