// Decimal numbers in text the programs wrote or were given: option values, and the process ids in the
// names of leftovers of ended runs (working folders, signing folders, temporary outputs).
#pragma once

#include <cstdint>
#include <string_view>

// The whole of `text` as a decimal number of at most `max`: one or more digits 0-9 and nothing else (no
// sign, no space; leading zeros count for nothing). False, with `value` unchanged, for anything else.
template <typename Char>
bool ParseDecimal(std::basic_string_view<Char> text, uint64_t max, uint64_t& value) {
  if (text.empty()) {
    return false;
  }
  uint64_t number = 0;
  for (const Char c : text) {
    if (c < Char('0') || c > Char('9')) {
      return false;
    }
    const uint64_t digit = static_cast<uint64_t>(c - Char('0'));
    if (digit > max || number > (max - digit) / 10) {
      return false;
    }
    number = number * 10 + digit;
  }
  value = number;
  return true;
}

inline bool ParseDecimal(std::string_view text, uint64_t max, uint64_t& value) {
  return ParseDecimal<char>(text, max, value);
}
