// Reads the resource table of a 64-bit Windows executable (PE32+, x86-64) and writes a copy of the file
// with a rebuilt resource section.
//
// The rebuilt section is laid out the same way every time: the three directory levels (type, name,
// language) with their entries in the order the loader's binary search needs (string names first,
// compared as upper-cased UTF-16 units, then numbers ascending), no time stamps, then the data entries,
// the name strings and the data, each datum on an 8-byte boundary. Sections after the resource section
// move with it; the only one allowed there is the base relocation section, since code refers to every
// other section by its address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peres {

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
  size_t optionalHeader = 0;   // file offset of the optional header
  size_t sectionTable = 0;     // file offset of the first section header
  uint16_t sectionCount = 0;
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  uint32_t directoryCount = 0;
  int resourceSection = -1;    // index in the section table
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

// Data directory 4 of the image: the certificate table's file offset and size (both 0 when the image has
// none, or no fifth data directory).
void CertificateDirectory(const Image& image, uint32_t& offset, uint32_t& size);

// The PE checksum of `file` (the checksum field itself counted as zero).
uint32_t ComputeChecksum(const std::vector<uint8_t>& file, size_t checksumOffset);

}  // namespace peres
