#include "platform/ownership.h"

// A user's temporary directory is private to the user on Windows.
bool IsPrivateDirectory(const std::wstring& /*path*/) { return true; }
