#include "platform/verbatim.h"

// POSIX file names have no trimming and no device names: every path is already taken literally.
std::wstring VerbatimDirectory(const std::wstring& dir) { return dir; }
