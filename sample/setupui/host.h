// What the demonstration setup UI asks of its host beyond the Win32 subset of platform/win32.h:
// its current directory and one environment variable. One implementation per build.
#pragma once

#include <string>

// The process's current directory, or an empty text when it cannot be found.
std::wstring CurrentDirectory();

// The value of the environment variable `name` (ASCII), or an empty text when it is not set.
std::wstring EnvironmentValue(const char* name);
