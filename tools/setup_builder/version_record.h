// The version record (RT_VERSION 1): its file and product version numbers and the strings of its string
// tables, edited in place.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lfpack {

// The changes --version and the string options ask of a version record.
struct VersionChanges {
  bool setNumbers = false;
  uint16_t numbers[4] = {};
  // Key and new value of strings of the string tables, in the order given (UTF-16).
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

// What a version record says: the file and product version numbers of its fixed part, and the strings
// of its string tables in record order (key, value up to its first zero unit).
struct VersionFacts {
  uint16_t fileVersion[4] = {};
  uint16_t productVersion[4] = {};
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

// Reads `record` (the bytes of RT_VERSION 1) as EditVersionRecord parses it. False with a one-line
// `error` for a record that is damaged or has no fixed part.
bool ReadVersionRecord(const std::vector<uint8_t>& record, VersionFacts& out, std::string& error);

// The version record `record` (the bytes of RT_VERSION 1) with `changes` applied: the file and product
// version numbers of the fixed part, and string values (an empty value keeps its key with a value of
// length 0; a key the table lacks is added at its end). Everything else stays byte for byte.
bool EditVersionRecord(const std::vector<uint8_t>& record, const VersionChanges& changes, std::vector<uint8_t>& out,
                       std::string& error);

}  // namespace lfpack
