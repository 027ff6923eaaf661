// Quoting of one argument for a child's command line.
#pragma once

#include <string>

// `argument` wrapped in double quotes such that CommandLineToArgvW in the child gives it back exactly
// (AppendQuotedArgument of platform/quote_argument.h); an empty argument becomes "".
std::wstring QuoteArgument(const std::wstring& argument);
