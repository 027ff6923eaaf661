// The version record (RT_VERSION 1): its file and product version numbers and the strings of its string
// tables, edited in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lfpack/options.h"

namespace lfpack {

// The version record `record` (the bytes of RT_VERSION 1) with `changes` applied: the file and product
// version numbers of the fixed part, and string values (an empty value keeps its key with a value of
// length 0; a key the table lacks is added at its end). Everything else stays byte for byte.
bool EditVersionRecord(const std::vector<uint8_t>& record, const VersionChanges& changes, std::vector<uint8_t>& out,
                       std::string& error);

}  // namespace lfpack
