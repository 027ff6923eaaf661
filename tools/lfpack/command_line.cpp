#include "tools/lfpack/command_line.h"

#include "tools/lfpack/create_and_list.h"
#include "tools/lfpack/inspect_commands.h"
#include "tools/lfpack/setup_command.h"

namespace lfpack {

void PrintUsage(std::FILE* err) {
  std::fputs(
      "usage: lfpack create OUT.lfpk DIR [--dict-prop N] [--preset N] [--extreme] [--threads N]\n"
      "                    [--memory-limit SIZE] [--quiet]\n"
      "       lfpack list FILE\n"
      "       lfpack extract FILE DIR [--no-verify]\n"
      "       lfpack verify FILE\n"
      "       lfpack setup OUT.exe --stub STUB.exe (--from DIR [--dict-prop N] [--preset N] [--extreme]\n"
      "                    [--threads N] [--memory-limit SIZE] [--quiet] |\n"
      "                    --package PKG.lfpk) [--icon FILE.ico] [--version A.B.C.D] [--product-version TEXT]\n"
      "                    [--product-name TEXT] [--company TEXT] [--description TEXT] [--copyright TEXT]\n"
      "                    [--sign-command TEMPLATE [--sign-payload] [--sign-timeout SECONDS]]\n",
      err);
}

int RunCommandLine(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  const std::vector<std::string> operands(args.begin() + (args.empty() ? 0 : 1), args.end());
  int code = 2;
  if (args.size() >= 2 && args[0] == "setup") {
    return RunSetupCommand(operands, err);
  }
  if (args.size() >= 2 && args[0] == "extract") {
    return RunExtractCommand(operands, out, err);  // prints the usage itself where it fits
  }
  if (args.size() == 2 && args[0] == "list") {
    code = RunListCommand(operands, out, err);
  } else if (args.size() == 2 && args[0] == "verify") {
    code = RunVerifyCommand(operands, out, err);
  } else if (args.size() >= 3 && args[0] == "create") {
    return RunCreateCommand(operands, err);  // prints the usage itself where it fits
  }
  if (code == 2) {
    PrintUsage(err);
  }
  return code;
}

}  // namespace lfpack
