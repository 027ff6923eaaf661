// The form of a directory path under which the system takes every name below it literally.
#pragma once

#include <string>

// Windows: the full path of `dir` with the "\\?\" prefix ("\\?\UNC\" for a share), so that names joined
// below it reach the file system unchanged: no trimming of trailing dots and spaces, no device names
// (CON, NUL, COM1, ...), no length limit of 260. `dir` itself is resolved as the system always does
// (relative to the current directory, '/' taken as '\'). Returns `dir` unchanged when it cannot be
// resolved or already has a "\\?\" or "\\.\" prefix. POSIX: `dir` unchanged (names are always literal).
std::wstring VerbatimDirectory(const std::wstring& dir);
