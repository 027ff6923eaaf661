// Reads the resource table of a 64-bit Windows executable (PE32+, x86-64) and writes a copy of the file
// with a rebuilt resource section. It is also the builder's one reader of executable headers: the facts
// the signing checks and the setup's inspection need (machine, optional header, data directories, the
// certificate table's place) come from ReadHeaderFacts, for any PE image.
//
// The rebuilt section is laid out the same way every time: the three directory levels (type, name,
// language) with their entries in the order the loader's binary search needs (string names first,
// compared as upper-cased UTF-16 units, then numbers ascending), no time stamps, then the data entries,
// the name strings and the data, each datum on an 8-byte boundary. Sections after the resource section
// move with it; the only one allowed there is the base relocation section, since code refers to every
// other section by its address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace peres {

// The headers every Windows executable starts with: the DOS header ("MZ", e_lfanew at 0x3C giving the
// file offset of "PE\0\0"), the COFF header after that signature, then the optional header.
inline constexpr uint16_t kDosSignature = 0x5A4D;  // "MZ"
inline constexpr size_t kDosHeaderSize = 0x40;
inline constexpr uint16_t kMachineAmd64 = 0x8664;
inline constexpr uint16_t kMagicPe32 = 0x10B;
inline constexpr uint16_t kMagicPe32Plus = 0x20B;

// What the headers of a file say, read without judging whether the image is one this program can
// rewrite: each field as far as the file holds it, 0 where it does not.
struct HeaderFacts {
  size_t coffHeader = 0;          // file offset of the COFF header (right after "PE\0\0")
  uint16_t machine = 0;           // the COFF header's Machine
  uint16_t sectionCount = 0;      // its NumberOfSections
  size_t optionalHeader = 0;      // file offset of the optional header (right after the COFF header)
  size_t optionalHeaderSize = 0;  // the COFF header's SizeOfOptionalHeader
  uint16_t magic = 0;             // the optional header's first field when the file holds it (whatever
                                  // SizeOfOptionalHeader says), else 0
  // Set only when the optional header lies whole in the file, is a PE32 or PE32+ one and is long enough
  // to hold NumberOfRvaAndSizes:
  size_t checksumField = 0;     // file offset of CheckSum
  size_t directories = 0;       // file offset of the first data directory entry
  uint32_t directoryCount = 0;  // NumberOfRvaAndSizes, but no more entries than the optional header holds
  // Data directory 4, when there is a fifth: the certificate table's place (a file offset, not an
  // address), as written, and the file offset of the entry itself.
  uint32_t certificateOffset = 0;
  uint32_t certificateSize = 0;
  size_t certificateEntry = 0;
};

// True when `file` is at least a DOS header long, starts with "MZ" and its e_lfanew leads to "PE\0\0" and
// a whole COFF header inside the file; `out` then holds the facts above. False with a one-line `error`
// (no MZ header, no PE header) otherwise. Nothing else is refused: a caller that needs more (a PE32+
// image, a given machine, data directories) judges the facts itself.
bool ReadHeaderFacts(const std::vector<uint8_t>& file, HeaderFacts& out, std::string& error);

// Resource type numbers.
inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtRcdata = 10;
inline constexpr uint16_t kRtGroupIcon = 14;
inline constexpr uint16_t kRtVersion = 16;

// A type, name or language key: a number, or a string name (UTF-16 units) when `isName` is set.
struct ResourceKey {
  bool isName = false;
  uint16_t id = 0;
  std::u16string name;

  static ResourceKey Id(uint16_t number);
  static ResourceKey Name(const std::u16string& text);
};

bool operator==(const ResourceKey& a, const ResourceKey& b);

// The loader's order: string names before numbers, names by upper-cased units, numbers ascending.
bool KeyLess(const ResourceKey& a, const ResourceKey& b);

// True when `key` is the string name `text`, compared as the loader does (ASCII case ignored).
bool KeyIsName(const ResourceKey& key, const std::u16string& text);

struct Resource {
  ResourceKey type;
  ResourceKey name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

// The facts of a file that the rewrite needs. `file` holds the whole file as read.
struct Image {
  std::vector<uint8_t> file;
  HeaderFacts headers;      // a PE32+ x86-64 image's: the data directories always present
  size_t sectionTable = 0;  // file offset of the first section header
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  int resourceSection = -1;  // index in the section table
};

// Judges `file` as a 64-bit x86-64 executable with a resource section that can be rebuilt. Refuses (false,
// one-line `error`) a file that is not a PE, a 32-bit or non-x86-64 PE, a file with a COFF symbol table,
// one without resources, and one where a section other than the base relocations follows the resource
// section, or something refers into those moving sections.
bool OpenImage(std::vector<uint8_t> file, Image& out, std::string& error);

// Every resource of the image, in the order of the resource directory.
bool ReadResources(const Image& image, std::vector<Resource>& out, std::string& error);

// The bytes of a resource section holding `resources` when it is loaded at `sectionRva`. Entries are
// sorted; two resources with the same type, name and language are refused.
bool BuildResourceSection(const std::vector<Resource>& resources, uint32_t sectionRva, std::vector<uint8_t>& out,
                          std::string& error);

// The image with its resource section replaced by one holding `resources`: sections after it moved,
// the data directories, SizeOfImage, SizeOfInitializedData and the checksum updated, anything after the
// last section (overlay, certificate table) dropped. `removedSignature` tells whether the image carried a
// certificate table, which is removed with its directory entry.
bool WriteImage(const Image& image, const std::vector<Resource>& resources, std::vector<uint8_t>& out,
                bool& removedSignature, std::string& error);

// The resources of `resources` with type `type` and name `name` (names compared as the loader compares
// them), one per language, in the order of the resource directory.
std::vector<const Resource*> FindResources(const std::vector<Resource>& resources, const ResourceKey& type,
                                           const ResourceKey& name);

// WIN_CERTIFICATE, the entry of a certificate table: dwLength (the header included), wRevision,
// wCertificateType, then the signature, padded with zeros to the next 8-byte boundary.
inline constexpr size_t kCertificateHeaderSize = 8;
inline constexpr uint16_t kCertificateRevision2 = 0x0200;
inline constexpr uint16_t kCertificatePkcsSignedData = 0x0002;

// What is wrong with the entries of a certificate table, the first fault found.
enum class CertificateFault {
  kNone,       // every entry is an Authenticode signature and they fill the table exactly
  kHeaderCut,  // the table ends inside an entry's header
  kLength,     // an entry's length is no more than its header, or runs past the table's end
  kRevision,   // an entry is not of revision 2.0
  kType,       // an entry is not of type PKCS_SIGNED_DATA
  kPadding,    // an entry is not padded with zeros to 8 bytes within the table
};

struct CertificateFinding {
  CertificateFault fault = CertificateFault::kNone;
  size_t at = 0;        // the file offset of the faulty entry
  uint32_t length = 0;  // its dwLength, wRevision and wCertificateType (as far as they were read)
  uint16_t revision = 0;
  uint16_t type = 0;
};

// Walks the WIN_CERTIFICATE entries from `start` to `end` of `file` (start <= end <= file.size()): the one
// judgement of a certificate table's entries, for the check of a signer's result and for lfpack verify.
CertificateFinding CheckCertificateEntries(const std::vector<uint8_t>& file, size_t start, size_t end);

// The PE checksum of `file` (the checksum field itself counted as zero).
uint32_t ComputeChecksum(const std::vector<uint8_t>& file, size_t checksumOffset);

}  // namespace peres
