#include "stub/quote_argument.h"

std::wstring QuoteArgument(const std::wstring& argument) {
  std::wstring quoted;
  quoted.reserve(argument.size() + 2);
  quoted.push_back(L'"');
  size_t backslashes = 0;  // backslashes read but not yet written
  for (const wchar_t unit : argument) {
    if (unit == L'\\') {
      ++backslashes;
      continue;
    }
    if (unit == L'"') {
      // Each backslash doubled, then one more to escape the quote itself.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(unit);
  }
  // A run before the closing quote is doubled so that the quote still closes the argument.
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}
