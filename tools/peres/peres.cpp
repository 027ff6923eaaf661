/*
 * Reads the resources of a 64-bit PE executable and writes the executable again with a rebuilt
 * resource section. OpenImage comes first: it locates the headers and refuses layouts in which a
 * resource section of another size would break something, and ReadResources and WriteImage index
 * the file on the strength of those checks. WriteImage lets BuildResourceSection plan all offsets
 * before it writes a byte, then moves the relocation section behind the result, patches the
 * headers and computes the checksum last. CheckCertificateEntries works apart from this, on a
 * range of raw file bytes.
 */
#include "tools/peres/peres.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "encoding/little_endian.h"

namespace peres {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kLfanewField = 0x3C;          // e_lfanew: the file offset of the PE signature
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr size_t kPeSignatureSize = 4;
constexpr size_t kMagicSize = 2;
constexpr size_t kDirectoryEntrySize = 8;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kScnInitializedData = 0x00000040;

// COFF header field offsets.
constexpr size_t kCoffNumberOfSections = 2;
constexpr size_t kCoffPointerToSymbolTable = 8;
constexpr size_t kCoffNumberOfSymbols = 12;
constexpr size_t kCoffSizeOfOptionalHeader = 16;
constexpr size_t kCoffHeaderSize = 20;

// Optional header field offsets: the same in PE32 and PE32+ up to CheckSum; NumberOfRvaAndSizes, and
// the data directories after it, sit 16 bytes later in PE32+ (its four stack and heap sizes are 64-bit).
constexpr size_t kOptSizeOfInitializedData = 8;
constexpr size_t kOptSectionAlignment = 32;
constexpr size_t kOptFileAlignment = 36;
constexpr size_t kOptSizeOfImage = 56;
constexpr size_t kOptSizeOfHeaders = 60;
constexpr size_t kOptCheckSum = 64;
constexpr size_t kOptNumberOfRvaAndSizesPe32 = 92;
constexpr size_t kOptNumberOfRvaAndSizesPe32Plus = 108;

constexpr uint32_t kDirResource = 2;
// Unlike the other directories, this one's address field is a file offset and not an address in
// memory, so it is compared with raw pointers.
constexpr uint32_t kDirCertificateTable = 4;
constexpr uint32_t kDirBaseReloc = 5;

// Section header field offsets.
constexpr size_t kShVirtualSize = 8;
constexpr size_t kShVirtualAddress = 12;
constexpr size_t kShSizeOfRawData = 16;
constexpr size_t kShPointerToRawData = 20;
constexpr size_t kShCharacteristics = 36;

// Set in an entry's key field, it marks the offset of a name string; set in its target field, the
// offset of a further table. The other 31 bits are the offset from the start of the section.
constexpr uint32_t kSubdirectoryBit = 0x80000000u;
constexpr size_t kDataAlignment = 8;

// Rounds up to a multiple of the alignment, which must not be 0: 513 with 512 gives 1024 / 512 *
// 512 = 1024, while 512 stays 512.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// A copy of the header fields used here. Changing it changes nothing in the file; WriteImage
// patches the header bytes themselves.
struct Section {
  uint32_t virtualSize;
  uint32_t virtualAddress;
  uint32_t rawSize;
  uint32_t rawPointer;
  uint32_t characteristics;
};

// The bytes a section takes in memory: its virtual size, or its raw size when the virtual size is 0.
uint32_t MemorySize(const Section& s) { return s.virtualSize != 0 ? s.virtualSize : s.rawSize; }

// Does no bounds check: the index must be below sectionCount, and ReadHeaders must have found the
// whole section table inside the file. It reads from the image given, so WriteImage still gets the
// old addresses here while it patches its output.
Section ReadSection(const Image& image, int index) {
  const size_t at = image.sectionTable + static_cast<size_t>(index) * kSectionHeaderSize;
  return Section{ReadLe32(image.file, at + kShVirtualSize), ReadLe32(image.file, at + kShVirtualAddress),
                 ReadLe32(image.file, at + kShSizeOfRawData), ReadLe32(image.file, at + kShPointerToRawData),
                 ReadLe32(image.file, at + kShCharacteristics)};
}

// The field is 8 bytes, padded with zeros. A name that fills all 8 has no terminator, hence the
// second bound on the loop.
std::string SectionName(const Image& image, int index) {
  const size_t at = image.sectionTable + static_cast<size_t>(index) * kSectionHeaderSize;
  std::string name;
  for (size_t i = 0; i < 8 && image.file[at + i] != 0; ++i) {
    name += static_cast<char>(image.file[at + i]);
  }
  return name;
}

// The file offset of data directory `index`'s entry (its address, then its size); 0 when the image has
// no such directory.
size_t DirectoryEntry(const HeaderFacts& headers, uint32_t index) {
  // Offset 0 can stand for a missing directory because the file starts with the MZ header there.
  // Directory 2 of an image with at least three lies 16 bytes after the first.
  return index < headers.directoryCount ? headers.directories + index * kDirectoryEntrySize : 0;
}

// Returns the directory's address field and sets its size. A missing directory reads as 0 and 0,
// just like an entry that is present but empty, so callers need only one test.
uint32_t Directory(const Image& image, uint32_t index, uint32_t& size) {
  const size_t at = DirectoryEntry(image.headers, index);
  if (at == 0) {
    size = 0;
    return 0;
  }
  size = ReadLe32(image.file, at + 4);
  return ReadLe32(image.file, at);
}

// Folds the letters a to z only. Other letters keep their case, so names that differ in the case
// of an accented letter are different names.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Orders names by their folded UTF-16 units; when one is the beginning of the other, the shorter
// comes first, so ICO sorts before icon.
int CompareNames(const std::u16string& a, const std::u16string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = Upper(a[i]);
    const char16_t y = Upper(b[i]);
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The resource section as loaded: the bytes of the section, addressed by offsets from its start.
struct SectionView {
  const Bytes* file;
  size_t start;  // file offset of the section's raw data
  size_t size;   // bytes of raw data present
  uint32_t rva;  // the section's address
};

// Decodes the key field of a table entry: a plain number up to 65535, or with the high bit set the
// offset of a string made of a 16-bit unit count and that many UTF-16 units.
bool ReadKey(const SectionView& view, uint32_t field, ResourceKey& key, std::string& error) {
  if (!(field & kSubdirectoryBit)) {
    if (field > 0xFFFF) {
      error = "the resource directory holds a number above 65535";
      return false;
    }
    key = ResourceKey::Id(static_cast<uint16_t>(field));
    return true;
  }
  const size_t at = field & ~kSubdirectoryBit;
  if (at + 2 > view.size) {
    error = "a resource name lies outside the resource section";
    return false;
  }
  const size_t length = ReadLe16(*view.file, view.start + at);
  // The count has to be read before the end of the string can be checked. A name of 4 units at
  // offset 100 needs 100 + 2 + 8 = 110 bytes of section.
  if (at + 2 + length * 2 > view.size) {
    error = "a resource name lies outside the resource section";
    return false;
  }
  std::u16string name;
  for (size_t i = 0; i < length; ++i) {
    name += static_cast<char16_t>(ReadLe16(*view.file, view.start + at + 2 + i * 2));
  }
  key = ResourceKey::Name(name);
  return true;
}

// The entries of the directory table at `at`: (key field, target field) pairs.
bool ReadTable(const SectionView& view, size_t at, std::vector<std::pair<uint32_t, uint32_t>>& entries,
               std::string& error) {
  if (at + 16 > view.size) {
    error = "a resource directory lies outside the resource section";
    return false;
  }
  // A table has a 16-byte head with two counts, named entries at 12 and numbered ones at 14. Both
  // kinds share one array of 8-byte entries after the head, so the sum of the counts gives its
  // length.
  const size_t count =
      static_cast<size_t>(ReadLe16(*view.file, view.start + at + 12)) + ReadLe16(*view.file, view.start + at + 14);
  if (at + 16 + count * 8 > view.size) {
    error = "a resource directory lies outside the resource section";
    return false;
  }
  entries.clear();
  for (size_t i = 0; i < count; ++i) {
    const size_t e = view.start + at + 16 + i * 8;
    entries.emplace_back(ReadLe32(*view.file, e), ReadLe32(*view.file, e + 4));
  }
  return true;
}

// Keeps the tree at exactly three levels: ReadResources wants a subdirectory below a type and
// below a name, and a data entry below a language.
bool Subdirectory(uint32_t target, bool wanted, std::string& error) {
  if (static_cast<bool>(target & kSubdirectoryBit) != wanted) {
    error = "the resource directory does not have the three levels type, name and language";
    return false;
  }
  return true;
}

// The writer's tree: type -> name -> language -> resource index.
using LanguageMap = std::map<uint16_t, size_t>;
// Map keys that differ only in the case of a to z are one key under this order, and the spelling
// inserted first is the one kept.
struct KeyOrder {
  bool operator()(const ResourceKey& a, const ResourceKey& b) const { return KeyLess(a, b); }
};
using NameMap = std::map<ResourceKey, LanguageMap, KeyOrder>;
using TypeMap = std::map<ResourceKey, NameMap, KeyOrder>;

size_t TableSize(size_t entries) { return 16 + entries * 8; }

// Writes just the two counts and relies on the caller's buffer being zeroed, as
// BuildResourceSection leaves it.
void PutTable(Bytes& out, size_t at, size_t named, size_t numbered) {
  // Characteristics, time stamp and version stay zero.
  WriteLe16(out, at + 12, static_cast<uint16_t>(named));
  WriteLe16(out, at + 14, static_cast<uint16_t>(numbered));
}

// Named keys sort first in these maps, so this count is also the index of the first numbered
// entry, as the two counts in a table's head require.
size_t NamedCount(const auto& map) {
  size_t n = 0;
  for (const auto& [key, value] : map) {
    n += key.isName ? 1 : 0;
  }
  return n;
}

}  // namespace

ResourceKey ResourceKey::Id(uint16_t number) {
  ResourceKey key;
  key.id = number;
  return key;
}

// The text is kept as spelled. Case is folded only when keys are compared, so a name is written
// back in its own spelling.
ResourceKey ResourceKey::Name(const std::u16string& text) {
  ResourceKey key;
  key.isName = true;
  key.name = text;
  return key;
}

// A name never equals a number, and the unused member of either kind is ignored.
bool operator==(const ResourceKey& a, const ResourceKey& b) {
  return a.isName == b.isName && (a.isName ? CompareNames(a.name, b.name) == 0 : a.id == b.id);
}

// Resource tables list named entries first and then numbers in ascending order, and lookups depend
// on it. The writer's maps take their order from here, so a change would alter the tables written.
bool KeyLess(const ResourceKey& a, const ResourceKey& b) {
  if (a.isName != b.isName) {
    return a.isName;
  }
  return a.isName ? CompareNames(a.name, b.name) < 0 : a.id < b.id;
}

bool KeyIsName(const ResourceKey& key, const std::u16string& text) {
  return key.isName && CompareNames(key.name, text) == 0;
}

// Returns one pointer for each language the resource exists in, in list order, or nothing when
// there is no match. The pointers refer into `resources` and are valid only until that vector is
// changed or destroyed.
std::vector<const Resource*> FindResources(const std::vector<Resource>& resources, const ResourceKey& type,
                                           const ResourceKey& name) {
  std::vector<const Resource*> found;
  for (const Resource& r : resources) {
    if (r.type == type && r.name == name) {
      found.push_back(&r);
    }
  }
  return found;
}

// Collects offsets and facts from a file that may be cut short. It fails only without an MZ or PE
// header; with a damaged optional header it returns true and leaves the later fields at their
// defaults, so callers must check `directories` before they use anything behind it.
bool ReadHeaderFacts(const std::vector<uint8_t>& file, HeaderFacts& out, std::string& error) {
  out = HeaderFacts{};
  if (file.size() < kDosHeaderSize || ReadLe16(file, 0) != kDosSignature) {
    error = "not a Windows executable (no MZ header)";
    return false;
  }
  const size_t pe = ReadLe32(file, kLfanewField);
  // The first test keeps the subtraction from wrapping below zero, and the second makes sure the
  // signature and the COFF header are present before they are read. From here on optionalHeader is
  // at most the file size.
  if (pe > file.size() || file.size() - pe < kPeSignatureSize + kCoffHeaderSize || ReadLe32(file, pe) != kPeSignature) {
    error = "not a Windows executable (no PE header)";
    return false;
  }
  out.coffHeader = pe + kPeSignatureSize;
  out.machine = ReadLe16(file, out.coffHeader);
  out.sectionCount = ReadLe16(file, out.coffHeader + kCoffNumberOfSections);
  out.optionalHeader = out.coffHeader + kCoffHeaderSize;
  out.optionalHeaderSize = ReadLe16(file, out.coffHeader + kCoffSizeOfOptionalHeader);
  // The magic is read even when the declared header size turns out to be wrong below, so
  // ReadHeaders can still tell a 32-bit file from a damaged one.
  if (file.size() - out.optionalHeader >= kMagicSize) {
    out.magic = ReadLe16(file, out.optionalHeader);
  }
  if (out.optionalHeaderSize < kMagicSize || file.size() - out.optionalHeader < out.optionalHeaderSize) {
    return true;
  }
  // An unknown magic gives 0, which ends the parsing below. For PE32+ the count lies at 108 and
  // the first directory at 112.
  const size_t countAt = out.magic == kMagicPe32       ? kOptNumberOfRvaAndSizesPe32
                         : out.magic == kMagicPe32Plus ? kOptNumberOfRvaAndSizesPe32Plus
                                                       : 0;
  const size_t directoriesAt = countAt + sizeof(uint32_t);  // the entries follow the 32-bit count
  if (countAt == 0 || out.optionalHeaderSize < directoriesAt) {
    return true;
  }
  out.checksumField = out.optionalHeader + kOptCheckSum;
  out.directories = out.optionalHeader + directoriesAt;
  // Takes the smaller of the declared count and what the optional header has room for. A PE32+
  // header of 240 bytes holds (240 - 112) / 8 = 16 directories, whatever larger count it declares.
  out.directoryCount =
      std::min<uint32_t>(ReadLe32(file, out.optionalHeader + countAt),
                         static_cast<uint32_t>((out.optionalHeaderSize - directoriesAt) / kDirectoryEntrySize));
  out.certificateEntry = DirectoryEntry(out, kDirCertificateTable);
  if (out.certificateEntry != 0) {
    out.certificateOffset = ReadLe32(file, out.certificateEntry);
    out.certificateSize = ReadLe32(file, out.certificateEntry + 4);
  }
  return true;
}

// Adds the file as 16-bit little-endian words, then adds the file's length. An odd last byte
// counts as a word with a zero high byte. The field is skipped only when its offset is even;
// WriteImage zeroes it beforehand, which gives the same sum at any offset.
uint32_t ComputeChecksum(const std::vector<uint8_t>& file, size_t checksumOffset) {
  uint64_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    if (i == checksumOffset || i == checksumOffset + 2) {
      continue;
    }
    sum += file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
    // Feeds the carry back into the low 16 bits: 0xFFFF + 0x0002 = 0x10001 becomes 0x0002.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + file.size());
}

namespace {

// The headers: MZ, PE, a PE32+ x86-64 optional header, no symbol table, a section table inside the
// headers, sound alignments. Fills everything of `out` but the file and the resource section.
bool ReadHeaders(const Bytes& b, Image& out, std::string& error) {
  // A reference into `out`, so whatever is found before a failure stays there. The tests run from
  // general to specific, and each reads only fields that the ones before it have shown to be
  // present.
  HeaderFacts& h = out.headers;
  if (!ReadHeaderFacts(b, h, error)) {
    return false;
  }
  if (b.size() - h.optionalHeader < kMagicSize) {
    error = "not a Windows executable (optional header cut off)";
    return false;
  }
  if (h.magic != kMagicPe32Plus) {
    error = "a 32-bit executable; the stub must be a 64-bit (x86-64) one";
    return false;
  }
  if (h.machine != kMachineAmd64) {
    error = "not an x86-64 executable (machine type " + std::to_string(h.machine) + ")";
    return false;
  }
  // A PE32+ header with its directories: SizeOfOptionalHeader reaches NumberOfRvaAndSizes, within the file.
  if (h.directories == 0) {
    error = "the optional header is cut off";
    return false;
  }
  const size_t opt = h.optionalHeader;
  out.sectionTable = opt + h.optionalHeaderSize;
  out.sectionAlignment = ReadLe32(b, opt + kOptSectionAlignment);
  out.fileAlignment = ReadLe32(b, opt + kOptFileAlignment);
  if (ReadLe32(b, h.coffHeader + kCoffPointerToSymbolTable) != 0 ||
      ReadLe32(b, h.coffHeader + kCoffNumberOfSymbols) != 0) {
    error = "the executable carries a COFF symbol table (not stripped)";
    return false;
  }
  // The table must end within the file and within SizeOfHeaders. ReadSection and the header
  // patches in WriteImage do no bounds checks of their own and depend on this.
  if (out.sectionTable + h.sectionCount * kSectionHeaderSize > b.size() ||
      out.sectionTable + h.sectionCount * kSectionHeaderSize > ReadLe32(b, opt + kOptSizeOfHeaders)) {
    error = "the section table is cut off";
    return false;
  }
  // A power of two has a single bit set, so v & (v - 1) leaves nothing: 512 & 511 is 0, while 768
  // & 767 is 512. Zero is refused separately, because the alignments are used as divisors later.
  const auto powerOfTwo = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
  if (!powerOfTwo(out.sectionAlignment) || !powerOfTwo(out.fileAlignment) || out.fileAlignment < 512 ||
      out.fileAlignment > out.sectionAlignment) {
    error = "the section or file alignment is not valid";
    return false;
  }
  return true;
}

// Sections in ascending address order and inside the file; the resource directory starts one of them.
bool FindResourceSection(Image& out, std::string& error) {
  const Bytes& f = out.file;
  uint32_t resourceSize = 0;
  const uint32_t resourceRva = Directory(out, kDirResource, resourceSize);
  if (resourceRva == 0 || resourceSize == 0) {
    error = "the executable has no resources";
    return false;
  }
  // Sections in ascending address order, each within the file.
  uint32_t previousEnd = 0;
  for (int i = 0; i < out.headers.sectionCount; ++i) {
    const Section s = ReadSection(out, i);
    // previousEnd is the aligned end of the section before, so this refuses overlaps as well as a
    // wrong order. Sections that touch are accepted.
    if (s.virtualAddress < previousEnd || s.virtualAddress % out.sectionAlignment != 0 ||
        static_cast<uint64_t>(s.rawPointer) + s.rawSize > f.size()) {
      error = "the section table is not in address order or a section lies outside the file";
      return false;
    }
    // The sum is made in 64 bits and capped. An end capped at 0xFFFFFFFF makes the check refuse
    // any further section, since no aligned address reaches that value.
    previousEnd = static_cast<uint32_t>(std::min<uint64_t>(
        0xFFFFFFFFu,
        AlignUp(static_cast<uint64_t>(s.virtualAddress) + std::max(s.virtualSize, s.rawSize), out.sectionAlignment)));
    // The directory has to lie exactly at the start of its section, because the rebuilt section
    // puts its root table at offset 0 and WriteImage points the directory at the section's
    // address.
    if (s.virtualAddress == resourceRva) {
      out.resourceSection = i;
    }
  }
  if (out.resourceSection < 0) {
    error = "the resource directory does not start a section of its own";
    return false;
  }
  return true;
}

// The sections before the resource section keep their data before its data, those after it after it,
// and a certificate table lies after all of them.
bool CheckFileLayout(const Image& out, std::string& error) {
  // WriteImage copies the file up to this section's data unchanged and appends all that follows.
  // The checks below make sure that this split in the file is also the split in the section table.
  const Section rsrc = ReadSection(out, out.resourceSection);
  if (rsrc.rawPointer == 0 || rsrc.rawSize == 0) {
    error = "the resource section has no data in the file";
    return false;
  }
  // The sections before it keep their place in the file: their data must lie before its data.
  uint64_t sectionsEnd = 0;
  for (int i = 0; i < out.headers.sectionCount; ++i) {
    const Section s = ReadSection(out, i);
    // A section without raw data has no place in the file, so its pointer means nothing and is
    // skipped. Data that ends exactly where the resource data starts is accepted: 0x400 + 0x600 =
    // 0xA00 fits resource data at 0xA00.
    if (s.rawSize != 0 && i < out.resourceSection &&
        s.rawPointer + static_cast<uint64_t>(s.rawSize) > rsrc.rawPointer) {
      error = "a section before the resource section has its data after it in the file";
      return false;
    }
    if (s.rawSize != 0 && i > out.resourceSection &&
        s.rawPointer < rsrc.rawPointer + static_cast<uint64_t>(rsrc.rawSize)) {
      error = "a section after the resource section has its data before it in the file";
      return false;
    }
    sectionsEnd = std::max<uint64_t>(sectionsEnd, s.rawPointer + static_cast<uint64_t>(s.rawSize));
  }
  // A certificate table lies after every section (it is dropped with the rest of the overlay).
  if (out.headers.certificateSize != 0 && out.headers.certificateOffset < sectionsEnd) {
    error = "the certificate table lies inside the sections";
    return false;
  }

  return true;
}

// Only the base relocation section may follow the resource section: it must hold exactly the base
// relocation directory.
bool CheckFollowingSections(const Image& out, std::string& error) {
  uint32_t relocSize = 0;
  const uint32_t relocRva = Directory(out, kDirBaseReloc, relocSize);
  for (int i = out.resourceSection + 1; i < out.headers.sectionCount; ++i) {
    const Section s = ReadSection(out, i);
    // The addresses must be equal, not merely overlapping, because WriteImage sets the directory
    // to the section's new address without adding an offset. Relocation data can be moved since
    // the loader finds it through its directory alone.
    const bool holdsRelocations =
        relocSize != 0 && relocRva == s.virtualAddress && relocSize <= std::max(s.virtualSize, s.rawSize);
    if (!holdsRelocations) {
      error = "section " + SectionName(out, i) +
              " follows the resource section and is not the base relocation section; moving it would break "
              "the code that refers to it";
      return false;
    }
  }
  return true;
}

// No other data directory may point at the resource section or past it.
bool CheckDirectories(const Image& out, std::string& error) {
  const Section rsrc = ReadSection(out, out.resourceSection);
  // WriteImage rewrites the resource and relocation entries and clears the certificate entry. It
  // updates no other entry, so one that points at or past the resource section would be left with
  // an old address.
  for (uint32_t d = 0; d < out.headers.directoryCount; ++d) {
    uint32_t size = 0;
    const uint32_t rva = Directory(out, d, size);
    if (d == kDirResource || d == kDirCertificateTable || d == kDirBaseReloc || (rva == 0 && size == 0)) {
      continue;
    }
    if (rva >= rsrc.virtualAddress) {
      error = "data directory " + std::to_string(d) + " points into the resource section or after it";
      return false;
    }
  }
  return true;
}

// No base relocation may patch an address in the resource section or after it.
bool CheckRelocations(const Image& out, std::string& error) {
  const Bytes& f = out.file;
  const Section rsrc = ReadSection(out, out.resourceSection);
  uint32_t relocSize = 0;
  const uint32_t relocRva = Directory(out, kDirBaseReloc, relocSize);
  // An image without base relocations has nothing to check and passes.
  if (relocSize != 0) {
    int relocSection = -1;
    for (int i = 0; i < out.headers.sectionCount; ++i) {
      const Section s = ReadSection(out, i);
      // Compares with the raw size and not the virtual size, because the blocks are read from the
      // file and need bytes there.
      if (relocRva >= s.virtualAddress && relocRva - s.virtualAddress < s.rawSize) {
        relocSection = i;
      }
    }
    if (relocSection < 0) {
      error = "the base relocations lie outside every section";
      return false;
    }
    const Section s = ReadSection(out, relocSection);
    // Turns the directory's address into a file offset: its distance from the section's address,
    // added to the section's raw pointer.
    const uint64_t start = s.rawPointer + (relocRva - s.virtualAddress);
    const uint64_t end = start + relocSize;
    if (end > static_cast<uint64_t>(s.rawPointer) + s.rawSize) {
      error = "the base relocations run past their section";
      return false;
    }
    // Walks the blocks, each with a page address and its own total size in an 8-byte head. Fewer
    // than 8 bytes left at the end hold no block and end the walk.
    for (uint64_t at = start; at + 8 <= end;) {
      const uint32_t page = ReadLe32(f, static_cast<size_t>(at));
      const uint32_t blockSize = ReadLe32(f, static_cast<size_t>(at) + 4);
      // A size below 8 cannot cover the head, and a size of 0 would keep the loop at the same
      // place for ever.
      if (blockSize < 8 || at + blockSize > end) {
        error = "a base relocation block is damaged";
        return false;
      }
      // Sections before the resource section keep their addresses, so patches to them stay right.
      // With resources at 0x5000, page 0x4000 is accepted and page 0x5000 is refused.
      if (page >= rsrc.virtualAddress) {
        error = "a base relocation patches the resource section or a section after it";
        return false;
      }
      at += blockSize;
    }
  }
  return true;
}

}  // namespace

// Takes over the file's bytes and fills `out`, which counts as opened only when this returns true;
// after a failure it may be partly filled.
bool OpenImage(std::vector<uint8_t> file, Image& out, std::string& error) {
  out = Image{};
  if (!ReadHeaders(file, out, error)) {
    return false;
  }
  out.file = std::move(file);
  // The order matters: FindResourceSection sets resourceSection, which the four checks after it
  // use as an index, and it must have succeeded before they run.
  return FindResourceSection(out, error) && CheckFileLayout(out, error) && CheckFollowingSections(out, error) &&
         CheckDirectories(out, error) && CheckRelocations(out, error);
}

// Walks types, names and languages in nested loops and appends one Resource with its own copy of
// the data for each language entry. On failure `out` keeps what was read up to then, so callers
// must go by the result. The image must have passed OpenImage.
bool ReadResources(const Image& image, std::vector<Resource>& out, std::string& error) {
  out.clear();
  const Section rsrc = ReadSection(image, image.resourceSection);
  // The view ends where either the bytes in the file or the section in memory ends, whichever
  // comes first. All offsets below are checked against this size.
  const SectionView view{&image.file, rsrc.rawPointer, std::min(rsrc.rawSize, std::max(rsrc.virtualSize, 1u)),
                         rsrc.virtualAddress};
  // A crafted directory can reach one table from many entries, and so describe far more resources than
  // the section holds. Every table is read once; every resource has a language entry of 8 bytes of its
  // own, and the data of all resources together fit in the section. Name keys are copied into every
  // resource they label; their units together stay within a few times the section (a real one shares a
  // name among a handful of resources at most).
  std::set<size_t> tablesSeen;
  const auto readTable = [&](size_t at, std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    if (!tablesSeen.insert(at).second) {
      error = "the resource directory reaches one of its tables twice";
      return false;
    }
    return ReadTable(view, at, entries, error);
  };
  const size_t maxResources = view.size / 8;
  uint64_t dataTotal = 0;
  uint64_t keyUnits = 0;
  // For a section of 4096 bytes this allows 4 * 4096 + 65536 = 81920 units; the fixed part leaves
  // room for long names in small sections.
  const uint64_t maxKeyUnits = 4 * static_cast<uint64_t>(view.size) + 65536;
  std::vector<std::pair<uint32_t, uint32_t>> types, names, languages;
  if (!readTable(0, types)) {
    return false;
  }
  for (const auto& [typeField, typeTarget] : types) {
    // One Resource is filled step by step: the outer loops set its type and name, the innermost
    // its language, code page and data.
    Resource r;
    if (!ReadKey(view, typeField, r.type, error) || !Subdirectory(typeTarget, true, error) ||
        !readTable(typeTarget & ~kSubdirectoryBit, names)) {
      return false;
    }
    for (const auto& [nameField, nameTarget] : names) {
      if (!ReadKey(view, nameField, r.name, error) || !Subdirectory(nameTarget, true, error) ||
          !readTable(nameTarget & ~kSubdirectoryBit, languages)) {
        return false;
      }
      for (const auto& [languageField, dataTarget] : languages) {
        if (languageField > 0xFFFF) {
          error = "a resource language is not a number";
          return false;
        }
        if (!Subdirectory(dataTarget, false, error)) {
          return false;
        }
        r.language = static_cast<uint16_t>(languageField);
        // A language entry leads to a 16-byte data entry with the data's address, its size and the
        // code page.
        if (static_cast<size_t>(dataTarget) + 16 > view.size) {
          error = "a resource data entry lies outside the resource section";
          return false;
        }
        const uint32_t dataRva = ReadLe32(image.file, view.start + dataTarget);
        const uint32_t dataSize = ReadLe32(image.file, view.start + dataTarget + 4);
        r.codePage = ReadLe32(image.file, view.start + dataTarget + 8);
        // Unlike the offsets in the tables, this is an address in the loaded image. The comparison
        // comes first so that the subtraction cannot wrap.
        if (dataRva < view.rva || static_cast<uint64_t>(dataRva - view.rva) + dataSize > view.size) {
          error = "resource data lies outside the resource section";
          return false;
        }
        dataTotal += dataSize;
        keyUnits += r.type.name.size() + r.name.name.size();
        // The totals already include this resource but its data is not yet copied, so a refused
        // directory cannot make the copies outgrow the section.
        if (out.size() >= maxResources || dataTotal > view.size || keyUnits > maxKeyUnits) {
          error = "the resource directory describes more resources than the resource section holds";
          return false;
        }
        // With the section at address 0x5000 and its data at file offset 0x2000, data at address
        // 0x5060 is read from 0x2060.
        const size_t from = view.start + (dataRva - view.rva);
        r.data.assign(image.file.begin() + static_cast<std::ptrdiff_t>(from),
                      image.file.begin() + static_cast<std::ptrdiff_t>(from + dataSize));
        // Stores a copy, so the type and name are still in place for the next language.
        out.push_back(r);
      }
    }
  }
  return true;
}

namespace {

// The resources as the writer's tree; refuses an empty or too long name and two resources with the same
// type, name and language.
bool GroupResources(const std::vector<Resource>& resources, TypeMap& tree, std::string& error) {
  for (size_t i = 0; i < resources.size(); ++i) {
    const Resource& r = resources[i];
    if ((r.type.isName && (r.type.name.empty() || r.type.name.size() > 0xFFFF)) ||
        (r.name.isName && (r.name.name.empty() || r.name.name.size() > 0xFFFF))) {
      error = "a resource name is empty or too long";
      return false;
    }
    // The tree holds the index into `resources` and not the data, so that list must stay unchanged
    // until the section is written. Since keys ignore the case of a to z, ICON and icon with the
    // same type and language count as duplicates.
    if (!tree[r.type][r.name].emplace(r.language, i).second) {
      error = "two resources have the same type, name and language";
      return false;
    }
  }
  return true;
}

// Where everything goes in the section: the directory tables (the root, every type's table, every name's
// table), the data entries, the name strings (each once, in the order met), then each resource's data.
struct SectionLayout {
  size_t entriesStart = 0;
  std::vector<std::u16string> strings;
  std::map<std::u16string, size_t> stringOffset;
  // Filled in tree order but indexed by position in the caller's list, because the tree stores
  // those positions.
  std::vector<size_t> dataOffset;  // per resource index
  size_t size = 0;
};

// One numbered type with one name of 3 units in one language needs three tables of 24 bytes, so
// the data entry starts at 72 and ends at 88. The string takes 2 + 6 bytes up to 96, which is a
// multiple of 8, and the data starts there.
SectionLayout PlanSection(const TypeMap& tree, const std::vector<Resource>& resources) {
  SectionLayout layout;
  size_t tablesSize = TableSize(tree.size());
  size_t dataEntries = 0;
  for (const auto& [type, names] : tree) {
    tablesSize += TableSize(names.size());
    for (const auto& [name, languages] : names) {
      tablesSize += TableSize(languages.size());
      dataEntries += languages.size();
    }
  }
  layout.entriesStart = tablesSize;
  size_t stringsEnd = layout.entriesStart + dataEntries * 16;
  const auto addString = [&](const ResourceKey& key) {
    // Strings are shared by exact spelling, so a name used under several types is stored once,
    // while two spellings that differ in case and both occur as keys get a string each.
    if (key.isName && layout.stringOffset.emplace(key.name, stringsEnd).second) {
      layout.strings.push_back(key.name);
      stringsEnd += 2 + key.name.size() * 2;
    }
  };
  for (const auto& [type, names] : tree) {
    addString(type);
    for (const auto& [name, languages] : names) {
      addString(name);
    }
  }
  size_t dataEnd = AlignUp(stringsEnd, kDataAlignment);
  layout.dataOffset.resize(resources.size());
  for (const auto& [type, names] : tree) {
    for (const auto& [name, languages] : names) {
      for (const auto& [language, index] : languages) {
        layout.dataOffset[index] = dataEnd;
        // The start of each resource's data is a multiple of 8. Empty data takes no room, so the
        // next resource gets the same offset.
        dataEnd = AlignUp(dataEnd + resources[index].data.size(), kDataAlignment);
      }
    }
  }
  layout.size = dataEnd;
  return layout;
}

// The directory tables, the data entries and the data, into `out` of layout.size bytes.
void WriteDirectories(const TypeMap& tree, const std::vector<Resource>& resources, const SectionLayout& layout,
                      uint32_t sectionRva, Bytes& out) {
  // The lookup cannot miss, because PlanSection added a string for each named key of this same
  // tree.
  const auto keyField = [&](const ResourceKey& key) {
    return key.isName ? static_cast<uint32_t>(layout.stringOffset.at(key.name)) | kSubdirectoryBit : key.id;
  };
  // The cursors for tables and entries advance by the sizes PlanSection added up, over the same
  // tree. If one of the two functions changes its layout, the other must follow, or tables and
  // strings would overwrite each other.
  size_t nextTable = TableSize(tree.size());
  size_t nextEntry = layout.entriesStart;
  PutTable(out, 0, NamedCount(tree), tree.size() - NamedCount(tree));
  size_t rootSlot = 16;
  // Type tables follow the root; name tables follow all type tables.
  size_t nameTables = nextTable;
  for (const auto& [type, names] : tree) {
    nameTables += TableSize(names.size());
  }
  for (const auto& [type, names] : tree) {
    const size_t typeTable = nextTable;
    nextTable += TableSize(names.size());
    WriteLe32(out, rootSlot, keyField(type));
    WriteLe32(out, rootSlot + 4, static_cast<uint32_t>(typeTable) | kSubdirectoryBit);
    rootSlot += 8;
    PutTable(out, typeTable, NamedCount(names), names.size() - NamedCount(names));
    size_t typeSlot = typeTable + 16;
    for (const auto& [name, languages] : names) {
      const size_t nameTable = nameTables;
      nameTables += TableSize(languages.size());
      WriteLe32(out, typeSlot, keyField(name));
      WriteLe32(out, typeSlot + 4, static_cast<uint32_t>(nameTable) | kSubdirectoryBit);
      typeSlot += 8;
      // Languages are always numbers, so the count of named entries is 0.
      PutTable(out, nameTable, 0, languages.size());
      size_t nameSlot = nameTable + 16;
      for (const auto& [language, index] : languages) {
        WriteLe32(out, nameSlot, language);
        // The high bit stays clear here, which marks a data entry and not another table.
        WriteLe32(out, nameSlot + 4, static_cast<uint32_t>(nextEntry));
        nameSlot += 8;
        const Resource& r = resources[index];
        const size_t dataOffset = layout.dataOffset[index];
        // The data entry needs an address in the loaded image, so the section's address is added.
        // A section built for one address is therefore wrong at another.
        WriteLe32(out, nextEntry, sectionRva + static_cast<uint32_t>(dataOffset));
        WriteLe32(out, nextEntry + 4, static_cast<uint32_t>(r.data.size()));
        WriteLe32(out, nextEntry + 8, r.codePage);
        nextEntry += 16;
        std::copy(r.data.begin(), r.data.end(), out.begin() + static_cast<std::ptrdiff_t>(dataOffset));
      }
    }
  }
}

// The name strings: a length, then the UTF-16 units.
void WriteNameStrings(const SectionLayout& layout, Bytes& out) {
  for (const std::u16string& s : layout.strings) {
    const size_t at = layout.stringOffset.at(s);
    // The length counts UTF-16 units, not bytes, and no terminator follows. GroupResources has
    // limited it to 65535, so the cast loses nothing.
    WriteLe16(out, at, static_cast<uint16_t>(s.size()));
    for (size_t i = 0; i < s.size(); ++i) {
      WriteLe16(out, at + 2 + i * 2, static_cast<uint16_t>(s[i]));
    }
  }
}

}  // namespace

// `sectionRva` must be the address the section will be loaded at. `out` is replaced only after the
// grouping and the size check have passed.
bool BuildResourceSection(const std::vector<Resource>& resources, uint32_t sectionRva, std::vector<uint8_t>& out,
                          std::string& error) {
  TypeMap tree;
  if (!GroupResources(resources, tree, error)) {
    return false;
  }
  const SectionLayout layout = PlanSection(tree, resources);
  // Besides bounding the addresses, this keeps each offset in the section below the high bit,
  // which the tables use as a flag.
  if (static_cast<uint64_t>(sectionRva) + layout.size > 0x7FFFFFFFu) {
    error = "the resources are too large for one executable";
    return false;
  }
  // The zeros are needed: the unused fields of the tables and data entries and the padding between
  // data are never written.
  out.assign(layout.size, 0);
  WriteDirectories(tree, resources, layout, sectionRva, out);
  WriteNameStrings(layout, out);
  return true;
}

// The image must have passed OpenImage. `out` must not be the image's own file buffer, which is
// still read after `out` is overwritten, and after a failure it may hold a partly built file.
bool WriteImage(const Image& image, const std::vector<Resource>& resources, std::vector<uint8_t>& out,
                bool& removedSignature, std::string& error) {
  const Section rsrc = ReadSection(image, image.resourceSection);
  Bytes section;
  if (!BuildResourceSection(resources, rsrc.virtualAddress, section, error)) {
    return false;
  }
  const uint32_t newRawSize = static_cast<uint32_t>(AlignUp(section.size(), image.fileAlignment));

  // Everything up to the resource section's data stays where it is.
  out.assign(image.file.begin(), image.file.begin() + rsrc.rawPointer);
  out.insert(out.end(), section.begin(), section.end());
  out.resize(static_cast<size_t>(rsrc.rawPointer) + newRawSize, 0);
  const size_t header = image.sectionTable + static_cast<size_t>(image.resourceSection) * kSectionHeaderSize;
  // The virtual size is exact and the raw size is padded: 1000 bytes of resources with a file
  // alignment of 512 give 1000 and 1024.
  WriteLe32(out, header + kShVirtualSize, static_cast<uint32_t>(section.size()));
  WriteLe32(out, header + kShSizeOfRawData, newRawSize);

  uint32_t relocSize = 0;
  const uint32_t relocRva = Directory(image, kDirBaseReloc, relocSize);
  // Resources of 0x1234 bytes at 0x5000 end at 0x6234, so with an alignment of 0x1000 the next
  // section moves to 0x7000.
  uint64_t nextVa = AlignUp(static_cast<uint64_t>(rsrc.virtualAddress) + section.size(), image.sectionAlignment);
  uint64_t imageEnd = nextVa;
  for (int i = image.resourceSection + 1; i < image.headers.sectionCount; ++i) {
    const Section s = ReadSection(image, i);
    const size_t h = image.sectionTable + static_cast<size_t>(i) * kSectionHeaderSize;
    const uint32_t newVa = static_cast<uint32_t>(nextVa);
    if (s.rawSize != 0) {
      // The size of the output before the append is the place where this section's data begins.
      WriteLe32(out, h + kShPointerToRawData, static_cast<uint32_t>(out.size()));
      out.insert(out.end(), image.file.begin() + s.rawPointer, image.file.begin() + s.rawPointer + s.rawSize);
    }
    WriteLe32(out, h + kShVirtualAddress, newVa);
    // Compares with the section's old address, as the directory read from the image still holds
    // it. The directory's size stays, because the relocation data is copied unchanged.
    if (relocSize != 0 && relocRva == s.virtualAddress) {
      WriteLe32(out, DirectoryEntry(image.headers, kDirBaseReloc), newVa);
    }
    nextVa = AlignUp(static_cast<uint64_t>(newVa) + MemorySize(s), image.sectionAlignment);
    imageEnd = nextVa;
  }
  if (imageEnd > 0xFFFFFFFFu) {
    error = "the executable would be too large";
    return false;
  }
  const size_t opt = image.headers.optionalHeader;
  const size_t resourceEntry = DirectoryEntry(image.headers, kDirResource);
  WriteLe32(out, resourceEntry, rsrc.virtualAddress);
  WriteLe32(out, resourceEntry + 4, static_cast<uint32_t>(section.size()));
  WriteLe32(out, opt + kOptSizeOfImage, static_cast<uint32_t>(imageEnd));
  // The header's total counts this section only when it is flagged as initialized data. A total of
  // 0x3000 with the raw size going from 0x800 to 0x600 becomes 0x2E00; unsigned arithmetic gives
  // the right result for growth and shrinkage alike.
  if (rsrc.characteristics & kScnInitializedData) {
    const uint32_t initialized = ReadLe32(out, opt + kOptSizeOfInitializedData);
    WriteLe32(out, opt + kOptSizeOfInitializedData, initialized - rsrc.rawSize + newRawSize);
  }
  // The output ends with the last section, so a certificate table behind the sections has not been
  // copied and its entry must not go on pointing at it. ReadHeaderFacts sets these two values only
  // when the image has that entry.
  removedSignature = image.headers.certificateOffset != 0 || image.headers.certificateSize != 0;
  if (removedSignature) {
    WriteLe32(out, image.headers.certificateEntry, 0);
    WriteLe32(out, image.headers.certificateEntry + 4, 0);
  }
  const size_t checksumField = image.headers.checksumField;
  // Must stay the last step: the checksum covers the headers patched above, and any later change
  // to `out` would make it wrong.
  WriteLe32(out, checksumField, 0);
  WriteLe32(out, checksumField, ComputeChecksum(out, checksumField));
  return true;
}

// Walks the certificate entries from `start` up to `end`, which must not exceed the file size, and
// stops at the first fault with its place and the fields read so far. An empty range has no fault.
CertificateFinding CheckCertificateEntries(const std::vector<uint8_t>& file, size_t start, size_t end) {
  CertificateFinding finding;
  size_t at = start;
  while (at < end) {
    finding.at = at;
    if (end - at < kCertificateHeaderSize) {
      finding.fault = CertificateFault::kHeaderCut;
      return finding;
    }
    finding.length = ReadLe32(file, at);
    finding.revision = ReadLe16(file, at + 4);
    finding.type = ReadLe16(file, at + 6);
    // The length includes the 8-byte head, so an entry without content is refused too. Comparing
    // with end - at avoids a sum that could overflow.
    if (finding.length <= kCertificateHeaderSize || finding.length > end - at) {
      finding.fault = CertificateFault::kLength;
      return finding;
    }
    if (finding.revision != kCertificateRevision2) {
      finding.fault = CertificateFault::kRevision;
      return finding;
    }
    if (finding.type != kCertificatePkcsSignedData) {
      finding.fault = CertificateFault::kType;
      return finding;
    }
    // Entries are padded to a file offset that is a multiple of 8. One of 0x123 bytes at 0x1000
    // ends at 0x1123, so the next starts at 0x1128 and the 5 bytes between must be zero. The last
    // entry's padding must also fit before `end`.
    const uint64_t next = (static_cast<uint64_t>(at) + finding.length + 7) & ~uint64_t{7};
    if (next > end ||
        !std::all_of(file.begin() + static_cast<std::ptrdiff_t>(at + finding.length),
                     file.begin() + static_cast<std::ptrdiff_t>(next), [](uint8_t b) { return b == 0; })) {
      finding.fault = CertificateFault::kPadding;
      return finding;
    }
    at = static_cast<size_t>(next);
  }
  // A new object, so that the place and fields of the last good entry are not returned as if they
  // were a finding.
  return CertificateFinding{};
}

}  // namespace peres
