// Entry point of the stub (GUI subsystem, wide entry). Its parameters are not used: every decision
// comes from the process command line.
//
// What runs before it loads no library by name: the loader brings in the imported libraries (kernel32,
// user32, msvcrt, and what they need, all from the system directory), then the C run time's start-up
// (its TLS callbacks, the command line split into __wargv, static constructors) only allocates memory.
#include "platform/dll_search.h"
#include "platform/win32.h"
#include "stub/startup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // First of all: a library loaded from now on comes from the system directory only.
  RestrictDllSearch();
  return static_cast<int>(RunStub());
}
