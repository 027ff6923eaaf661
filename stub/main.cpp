// Entry point of the stub (GUI subsystem, wide entry). Its parameters are not used: every decision
// comes from the process command line.
#include "platform/dll_search.h"
#include "platform/win32.h"
#include "stub/startup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // First of all: a library loaded from now on comes from the system directory only.
  RestrictDllSearch();
  return static_cast<int>(RunStub());
}
