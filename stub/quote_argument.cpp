/*
 * Returns the text that AppendQuotedArgument appends as a new string.
 */
#include "stub/quote_argument.h"

#include "platform/quote_argument.h"

std::wstring QuoteArgument(const std::wstring& argument) {
  std::wstring quoted;
  quoted.reserve(argument.size() + 2);
  AppendQuotedArgument(quoted, argument);
  return quoted;
}
