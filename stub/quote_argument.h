// Quoting of one argument for a child's command line.
#pragma once

#include <string>

// `argument` wrapped in double quotes such that CommandLineToArgvW in the child gives it back exactly:
// a double quote inside becomes \" and a run of n backslashes that stands before a double quote or before
// the closing quote is doubled to 2n. Every other unit, backslashes elsewhere included, is copied as it
// is. An empty argument becomes "".
std::wstring QuoteArgument(const std::wstring& argument);
