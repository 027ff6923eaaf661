// A finished setup read without running it: the resources the builder wrote (STAGE, STAGE_SHA256, the
// version record, the icon group IDI_APP) and whether it carries a certificate table. The executable is
// read by the builder's own reader (tools/peres), with its limits against hostile files; nothing here
// prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sha256.h"

namespace setup_inspect {

// How STAGE compares with the digest stored beside it.
enum class DigestState {
  kMatches,  // STAGE_SHA256 is 32 bytes and equals the SHA-256 of STAGE
  kDiffers,  // it is there but does not equal it (or is not 32 bytes long)
  kAbsent,   // no STAGE_SHA256 resource
};

// One image of the icon group as the group's directory entry lists it (a width or height of 0 in the
// entry means 256 and is given as 256 here), and the size of the RT_ICON resource it names (0 when the
// executable lacks it).
struct IconImageFacts {
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t bitCount = 0;
  uint32_t listedBytes = 0;  // the size the group entry announces
  uint16_t id = 0;
  bool present = false;  // an RT_ICON resource with this number exists
  uint32_t bytes = 0;    // its size
};

struct SetupFacts {
  size_t stageCount = 0;       // STAGE resources (one per language); the package is the first one's
  std::vector<uint8_t> stage;  // the package
  uint8_t stageSha256[kSha256Size] = {};
  DigestState digest = DigestState::kAbsent;
  std::vector<uint8_t> storedDigest;  // the bytes of STAGE_SHA256

  bool hasVersionRecord = false;  // RT_VERSION 1
  std::vector<uint8_t> versionRecord;

  bool hasIconGroup = false;      // RT_GROUP_ICON IDI_APP
  bool iconGroupDamaged = false;  // its directory is cut off or not an icon group
  std::vector<IconImageFacts> icons;

  bool hasCertificateTable = false;  // data directory 4 is not empty
  uint32_t certificateOffset = 0;
  uint32_t certificateSize = 0;
  std::string certificateProblem;  // CheckCertificateTable's finding; empty for a sound table or none
};

// True when `file` starts like a Windows executable ("MZ"), which is what tells a setup from a package.
bool LooksLikeExecutable(const uint8_t* file, size_t size);

// Reads the setup `file`. False with a one-line `error` when it is not a 64-bit x86-64 executable whose
// resource section the builder's reader accepts, or when SHA-256 cannot be computed; a setup without
// STAGE is read (stageCount 0), its other facts filled.
bool ReadSetup(std::vector<uint8_t> file, SetupFacts& out, std::string& error);

// Judges the certificate table at `offset`, `size` of `file`: it lies after the headers on an 8-byte
// boundary and ends the file, and it is a sequence of WIN_CERTIFICATE entries (each with a length of more
// than its 8-byte header, revision 0x0200, type 0x0002 PKCS#7 signed data, the next entry at the length
// rounded up to 8 bytes) that fills it exactly. False with what is wrong in `problem`.
bool CheckCertificateTable(const std::vector<uint8_t>& file, uint32_t offset, uint32_t size, std::string& problem);

// The SHA-256 in lower-case hexadecimal.
std::string HexDigest(const uint8_t* digest, size_t size);

}  // namespace setup_inspect
