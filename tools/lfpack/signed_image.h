// What lfpack asks of an executable before and after the author's command signed it: whether a file
// is an executable image at all (by content: an MZ header whose e_lfanew leads to a PE header), its
// machine, and whether it carries a certificate table (data directory 4). The setup must come back as
// the same x86-64 image with the same resources (STAGE and STAGE_SHA256 above all); a payload file as
// an image of the same machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lfpack {

struct ImageFacts {
  uint16_t machine = 0;             // the COFF header's Machine
  uint32_t certificateOffset = 0;   // data directory 4: a file offset, not an address
  uint32_t certificateSize = 0;
};

// True when `file` starts with "MZ" and its e_lfanew leads to "PE\0\0" and a whole COFF header inside
// the file; `facts` then holds its machine and, when its optional header has a fifth data directory,
// the certificate table's place.
bool ReadImageFacts(const std::vector<uint8_t>& file, ImageFacts& facts);

// A certificate table is present: a non-empty data directory 4 that lies inside the file after its
// headers.
bool HasCertificateTable(const std::vector<uint8_t>& file, const ImageFacts& facts);

// The signed setup against the unsigned one: still a 64-bit x86-64 image, STAGE and STAGE_SHA256 the
// same bytes, every other resource the same, a certificate table present. False with what differs in
// `problem` (a phrase that follows the file's name).
bool CheckSignedSetup(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, std::string& problem);

// A signed payload file against its original: still an image, of the same machine, with a certificate
// table.
bool CheckSignedPayloadFile(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                            std::string& problem);

}  // namespace lfpack
