/*
 * Detects a console on standard error: GetConsoleMode fails for files and pipes.
 */
#include "tools/platform/terminal.h"

#include <windows.h>

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}
