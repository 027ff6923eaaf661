/*
 * Reads a decimal number strictly and writes it out only on success.
 */
#include "tools/lfpack/numbers.h"

#include <charconv>
#include <system_error>

namespace lfpack {

bool ParseNumber(std::string_view text, uint64_t max, uint64_t& value) {
  if (text.empty()) {
    return false;
  }
  uint64_t number = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, number);
  // from_chars stops at the first non-digit, so text with a tail, such as "12x", must be refused
  // here.
  if (ec != std::errc() || ptr != end || number > max) {
    return false;
  }
  value = number;
  return true;
}

}  // namespace lfpack
