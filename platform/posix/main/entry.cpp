// The entry point of a program with wWinMain: records the arguments for GetCommandLineW and calls
// wWinMain with the command line after the program name, as the Windows runtime does.
#include "platform/posix/internal.h"

int main(int argc, char** argv) {
  lf_posix::RecordArguments(argc, argv);
  return wWinMain(nullptr, nullptr, const_cast<LPWSTR>(lf_posix::SkipProgramName(GetCommandLineW())), 1);
}
