// Questions tests ask of the file system after the code under test has run, over the Win32 layer.
#pragma once

#include <string>

namespace lftest {

// Whether anything (file, directory or link) is at `path`.
bool Exists(const std::wstring& path);

// Whether a directory is at `path`.
bool IsDirectory(const std::wstring& path);

// The whole file as text, or "<unreadable>".
std::string ReadText(const std::wstring& path);

// The directory named by the environment variable `variable`: one prepared outside the test program
// (links, a file that cannot be deleted, ...) by the test's registration. Empty when it is not set.
std::wstring FixtureDir(const char* variable);

}  // namespace lftest
