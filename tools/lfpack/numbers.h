// The decimal numbers lfpack reads: the values of its options and the numbers in the names of its own
// temporary files.
#pragma once

#include <cstdint>
#include <string_view>

namespace lfpack {

// The whole of `text` as a decimal number of at most `max`: one or more digits 0-9 and nothing else (no
// sign, no space; leading zeros count for nothing). False, with `value` unchanged, for anything else.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t& value);

}  // namespace lfpack
