// Whether a path names a link itself (never followed): a symbolic link on POSIX; on Windows a symbolic
// link, junction or other reparse point (FILE_ATTRIBUTE_REPARSE_POINT). std::filesystem of the Windows
// build's C++ library does not tell links apart from what they point to, so walks ask here.
#pragma once

#include <filesystem>

// True when `path` is a link; false when it is not or cannot be examined.
bool IsLink(const std::filesystem::path& path);
