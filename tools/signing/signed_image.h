// What lfpack asks of an executable before and after the author's command signed it: whether a file
// is an executable image at all (by content: an MZ header whose e_lfanew leads to a PE header), its
// machine, and whether it carries a certificate table (data directory 4). The setup must come back as
// the same x86-64 image with the same resources (STAGE and STAGE_SHA256 above all); a payload file as
// an image of the same machine. Either must be exactly the image given to the signer with a signature
// added, as Authenticode adds one: the same bytes but for the checksum and data directory 4, then at
// most 7 bytes of zero padding to an 8-byte boundary, then the certificate table up to the end of the
// file, made of well-formed WIN_CERTIFICATE entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/peres/peres.h"

namespace lfpack {

// The largest certificate table a signed result may carry. A signature with its certificate chain and a
// time stamp takes some kilobytes; nested signatures a few times that.
inline constexpr uint64_t kMaxCertificateTableSize = 4u << 20;

// The header facts of the builder's one reader of executables: the machine, the checksum field's place
// and, when the optional header has a fifth data directory, the certificate table's place and the entry's.
using ImageFacts = peres::HeaderFacts;

// True when `file` starts with "MZ" and its e_lfanew leads to "PE\0\0" and a whole COFF header inside
// the file (peres::ReadHeaderFacts); `facts` then holds what its headers say. Any machine, PE32 or PE32+.
bool ReadImageFacts(const std::vector<uint8_t>& file, ImageFacts& facts);

// A certificate table is present: a non-empty data directory 4 that lies inside the file after its
// headers.
bool HasCertificateTable(const std::vector<uint8_t>& file, const ImageFacts& facts);

// The signer's result `file` for an image of `givenSize` bytes, read whole into `out` when it holds at most
// givenSize + 7 + kMaxCertificateTableSize bytes; a larger file (or one that grows past that while it
// is read) is refused unread beyond that bound. False with a phrase that follows the file's name in
// `problem`.
bool ReadSignedResult(const std::filesystem::path& file, uint64_t givenSize, std::vector<uint8_t>& out,
                      std::string& problem);

// `after` is `before` with a signature added: the same bytes up to before's end except the checksum and
// data directory 4's entry; the certificate table where before ends, rounded up to 8 bytes, with zeros
// in between; the table reaching exactly the end of the file, its size the directory entry's size and at
// most kMaxCertificateTableSize; made of entries of revision 2.0 (0x0200) and type PKCS_SIGNED_DATA
// (0x0002), each longer than its 8-byte header, within the table and padded with zeros to the next
// 8-byte boundary. False with a phrase that follows the file's name in `problem`.
bool CheckSignatureAdded(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, std::string& problem);

// The signed setup against the unsigned one: still a 64-bit x86-64 image, STAGE and STAGE_SHA256 the
// same bytes, every other resource the same, a certificate table present, and nothing else changed
// (CheckSignatureAdded). False with what differs in `problem` (a phrase that follows the file's name).
bool CheckSignedSetup(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, std::string& problem);

// A signed payload file against its original: still an image, of the same machine, with a certificate
// table, and nothing else changed (CheckSignatureAdded).
bool CheckSignedPayloadFile(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                            std::string& problem);

}  // namespace lfpack
