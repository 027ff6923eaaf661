// `lfpack setup`: a finished setup from the prebuilt stub, a payload and optional branding. The stub's
// STAGE resource is replaced by the package, STAGE_SHA256 by the package's SHA-256, and on request the
// icon group IDI_APP (with its images) and the numbers and strings of the version record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/peres/peres.h"

namespace lfpack {

// One image of an icon file: the first 8 bytes of its directory entry (width, height, colour count,
// reserved, planes, bits per pixel), which the group entry repeats, and the image itself (PNG, or a BMP
// without its file header).
struct IconImage {
  uint8_t entry[8] = {};
  std::vector<uint8_t> data;
};

// Judges an .ico file and gives its images in file order. Refuses a file that is not an icon file, one
// that holds no image, and one whose images lie outside it or are neither PNG nor BMP.
bool ParseIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>& images, std::string& error);

// "A.B.C.D", four decimal numbers of at most 65535.
bool ParseVersion(const std::string& text, uint16_t (&parts)[4]);

// UTF-8 to UTF-16; false for a text that is not valid UTF-8.
bool Utf8ToUtf16(const std::string& text, std::u16string& out);

struct VersionChanges {
  bool setNumbers = false;
  uint16_t numbers[4] = {};
  // Key and new value of strings of the string tables, in the order given (UTF-16).
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

// The version record `record` (the bytes of RT_VERSION 1) with `changes` applied: the file and product
// version numbers of the fixed part, and string values (an empty value keeps its key with a value of
// length 0; a key the table lacks is added at its end). Everything else stays byte for byte.
bool EditVersionRecord(const std::vector<uint8_t>& record, const VersionChanges& changes, std::vector<uint8_t>& out,
                       std::string& error);

// The whole command: `lfpack setup OUT.exe --stub STUB.exe (--from DIR | --package PKG.lfpk) [options]`
// with `args` starting at OUT.exe. Returns the process exit code.
int RunSetupCommand(const std::vector<std::string>& args, std::FILE* err);

}  // namespace lfpack
