// Entry point of the stub (GUI subsystem, wide entry). Its parameters are not used: every decision
// comes from the process command line.
//
// Before it, the loader brings in the imported libraries (kernel32, user32, advapi32, msvcrt and what they need;
// user32 loads imm32 as it starts), all of which Windows takes from the system directory whatever the
// search. Then the C run time's start-up runs (its TLS callbacks, the command line split for __wargv,
// static constructors): it loads no library.
#include "platform/dll_search.h"
#include "platform/win32.h"
#include "stub/startup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // First of all: a library loaded from now on comes from the system directory only.
  RestrictDllSearch();
  return static_cast<int>(RunStub());
}
