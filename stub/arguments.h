// The process's own arguments, as CommandLineToArgvW splits GetCommandLineW.
#pragma once

#include <string>

#include "platform/win32.h"

// One split of the process command line (the count set to 0 before the call). The array is released
// with LocalFree by Release() or when the object goes away, whichever comes first.
class CommandLineArguments {
 public:
  CommandLineArguments();
  ~CommandLineArguments();
  CommandLineArguments(const CommandLineArguments&) = delete;
  CommandLineArguments& operator=(const CommandLineArguments&) = delete;

  // 0 when the split gave no array.
  int Count() const { return argv_ != nullptr ? count_ : 0; }
  // Argument `index` (0 is the program path), as a copy; `index` must be below Count().
  std::wstring At(int index) const;
  // True when argument `index` is exactly `text`: the same length and every UTF-16 unit equal.
  bool Is(int index, const wchar_t* text) const;
  void Release();

 private:
  LPWSTR* argv_ = nullptr;
  int count_ = 0;
};

// True when any argument after the program path is exactly "--auto".
bool HasAutoSwitch();
