// Windows argument quoting, the one form for both builds: the stub quotes the setup UI's arguments
// with it (QuoteArgument), and the POSIX layer's GetCommandLineW builds a command line from argv with it
// (AppendQuotedArgument). Windows itself offers no such call.
#pragma once

#include <string>

// Appends `argument` wrapped in double quotes such that CommandLineToArgvW gives it back exactly: a
// double quote inside becomes \" and a run of n backslashes that stands before a double quote or
// before the closing quote is doubled to 2n. Every other unit, backslashes elsewhere included, is
// copied as it is. An empty argument becomes "".
inline void AppendQuotedArgument(std::wstring& out, const std::wstring& argument) {
  out.push_back(L'"');
  size_t backslashes = 0;  // backslashes read but not yet written
  for (const wchar_t unit : argument) {
    if (unit == L'\\') {
      ++backslashes;
      continue;
    }
    if (unit == L'"') {
      // Each backslash doubled, then one more to escape the quote itself.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(unit);
  }
  // A run before the closing quote is doubled so that the quote still closes the argument.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
}

// `argument` wrapped in double quotes as AppendQuotedArgument writes it; an empty argument becomes "".
inline std::wstring QuoteArgument(const std::wstring& argument) {
  std::wstring quoted;
  quoted.reserve(argument.size() + 2);
  AppendQuotedArgument(quoted, argument);
  return quoted;
}
