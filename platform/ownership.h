// Whether a directory is private to the user who runs the program.
#pragma once

#include <string>

// Windows: always true (a user's temporary directory is the user's own). POSIX: true only when `path`
// is a real directory (not a symbolic link) owned by the current user.
bool IsPrivateDirectory(const std::wstring& path);
