// The entry point of a command-line tool on Windows (console subsystem, -municode): the arguments come
// as UTF-16 and are turned into UTF-8 once, here (Utf8FromWide, tools/platform/paths.h). An argument
// that is not valid UTF-16 (an unpaired surrogate) would become another name or text, so the program ends
// with exit code 2 instead.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/platform/console_output.h"
#include "tools/platform/paths.h"
#include "tools/platform/tool_main.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::string argument;
    if (!Utf8FromWide(argv[i], argument)) {
      std::string program;
      Utf8FromWide(argv[0], program);
      program = program.substr(program.find_last_of("\\/:") + 1);
      program = program.substr(0, program.rfind('.'));
      WriteText(stderr, program + ": argument " + std::to_string(i) + " is not valid Unicode text\n");
      return 2;
    }
    arguments.push_back(std::move(argument));
  }
  return ToolMain(arguments);
}
