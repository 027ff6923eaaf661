/*
 * Splits the process's own command line into one block, held until Release or destruction, and
 * looks for --auto in it. At and Is don't check the index: it must be below the count, and Release
 * must not have run.
 */
#include "stub/arguments.h"

#include <string_view>

CommandLineArguments::CommandLineArguments() {
  count_ = 0;
  argv_ = CommandLineToArgvW(GetCommandLineW(), &count_);
}

CommandLineArguments::~CommandLineArguments() { Release(); }

std::wstring CommandLineArguments::At(int index) const { return std::wstring(argv_[index]); }

bool CommandLineArguments::Is(int index, const wchar_t* text) const {
  return std::wstring_view(argv_[index]) == std::wstring_view(text);
}

void CommandLineArguments::Release() {
  if (argv_ != nullptr) {
    LocalFree(static_cast<HLOCAL>(argv_));
    argv_ = nullptr;
  }
  count_ = 0;
}

bool HasAutoSwitch() {
  const CommandLineArguments arguments;
  for (int i = 1; i < arguments.Count(); ++i) {
    if (arguments.Is(i, L"--auto")) {
      return true;
    }
  }
  return false;
}
