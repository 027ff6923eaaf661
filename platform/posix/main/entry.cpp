// The entry point of a program with wWinMain: records the arguments for GetCommandLineW and calls
// wWinMain with the command line after the program name, as the Windows runtime does.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "platform/posix/internal.h"

namespace {

// A program started with one of descriptors 0 to 2 closed would hand that number to the next file it
// opens (the single-instance lock file, a package, an extracted file), and whatever it then writes to
// standard error would land in that file. Each closed one is opened on /dev/null first; open gives the
// lowest free descriptor, which is the closed one, since those below it are open by then.
void OpenClosedStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    const int opened = open("/dev/null", O_RDWR);
    if (opened != -1 && opened != descriptor) {
      close(opened);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  lf_posix::RecordArguments(argc, argv);
  return wWinMain(nullptr, nullptr, const_cast<LPWSTR>(lf_posix::SkipProgramName(GetCommandLineW())), 1);
}
