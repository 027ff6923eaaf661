// The simple upper-case mapping of UTF-16 units of the Basic Multilingual Plane, as a sorted table
// (generated: tools/package_writer/upper_case_table.cpp by scripts/make_upper_case_table.py).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lfpack {

struct UpperCasePair {
  uint16_t unit;
  uint16_t upper;
};

extern const UpperCasePair kUpperCaseTable[];
extern const size_t kUpperCaseTableSize;

}  // namespace lfpack
