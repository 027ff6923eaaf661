// The resource-section writer against small hand-made executables: a code section, the resource
// section and the base relocations after it, sometimes a certificate table at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/small_executable.h"
#include "tools/peres/peres.h"

namespace {

using Bytes = std::vector<uint8_t>;
using peres::Resource;
using peres::ResourceKey;
using namespace smallexe;

bool Open(const Bytes& file, peres::Image& image, std::string& error) { return peres::OpenImage(file, image, error); }

// Opens the file afresh and writes it with the given resources as its complete new table. The
// checks are EXPECT and not ASSERT because ASSERT cannot be used in a function that returns a
// value; after a failure the test goes on with whatever is in out.
Bytes Rewrite(const Bytes& file, const std::vector<Resource>& resources, bool& removedSignature) {
  peres::Image image;
  std::string error;
  EXPECT_TRUE(Open(file, image, error)) << error;
  Bytes out;
  EXPECT_TRUE(peres::WriteImage(image, resources, out, removedSignature, error)) << error;
  return out;
}

// Parses the resources out of the finished bytes, so a rewritten file is judged by the same reader
// as an original one.
std::vector<Resource> ReadBack(const Bytes& file) {
  peres::Image image;
  std::string error;
  std::vector<Resource> resources;
  EXPECT_TRUE(Open(file, image, error)) << error;
  EXPECT_TRUE(peres::ReadResources(image, resources, error)) << error;
  return resources;
}

TEST(PeResources, ReadsWhatWasBuilt) {
  const std::vector<Resource> resources = ReadBack(MakeImage(SmallTable()));
  ASSERT_EQ(resources.size(), 3u);
  // Directory order: STAGE under type 10, then 16, then 24.
  EXPECT_TRUE(peres::KeyIsName(resources[0].name, u"STAGE"));
  EXPECT_EQ(std::string(resources[0].data.begin(), resources[0].data.end()), "LFPK old package");
  EXPECT_EQ(resources[1].type, ResourceKey::Id(16));
  EXPECT_EQ(resources[2].type, ResourceKey::Id(24));
  EXPECT_EQ(resources[2].language, 0x409);
}

// The relocations lie behind the resource section both in memory and in the file, so a larger
// table shifts their address and their file offset. The test follows that shift through the
// section headers, the data directories and the image-wide totals, which must agree with each
// other.
TEST(PeResources, GrowingSectionMovesTheRelocationsAndUpdatesTheHeaders) {
  const Bytes original = MakeImage(SmallTable());
  std::vector<Resource> resources = SmallTable();
  resources[0].data.assign(0x2345, 0x5A);  // the resource section grows past one page
  // Starts as true so that the check below proves WriteImage cleared it.
  bool removed = true;
  const Bytes out = Rewrite(original, resources, removed);
  EXPECT_FALSE(removed);

  // Section headers are 40 bytes each and .rsrc is the second. Within a header, offset 8 is the
  // virtual size, 12 the virtual address, 16 the raw size and 20 the raw data offset.
  const uint32_t rsrcSize = Get32(out, kSections + 40 + 8);
  const uint32_t rsrcRawSize = Get32(out, kSections + 40 + 16);
  EXPECT_GT(rsrcSize, 0x2345u);
  // Raw sizes are rounded up to the file alignment of 0x200: a size of 0x2401, for example, would
  // take 0x2600 bytes in the file. The virtual size stays exact.
  EXPECT_EQ(rsrcRawSize, (rsrcSize + 0x1FF) / 0x200 * 0x200);
  // Data directories start at offset 112 of the PE32+ optional header, 8 bytes each: an address,
  // then a size. Number 2 is the resource table, whose address stays put while its size follows
  // the section.
  EXPECT_EQ(Get32(out, kOpt + 112 + 2 * 8), kRsrcVa);
  EXPECT_EQ(Get32(out, kOpt + 112 + 2 * 8 + 4), rsrcSize);
  // .reloc: next page after the resource section, data right after its raw data.
  const uint32_t relocVa = Get32(out, kSections + 80 + 12);
  const uint32_t relocRaw = Get32(out, kSections + 80 + 20);
  EXPECT_EQ(relocVa, (kRsrcVa + rsrcSize + 0xFFF) / 0x1000 * 0x1000);
  EXPECT_EQ(relocRaw, kRsrcRaw + rsrcRawSize);
  // Directory 5, the base relocations, must move with its section. Its size of 12 and the
  // section's bytes stay the same, because the relocations describe pages in front of the ones
  // that moved.
  EXPECT_EQ(Get32(out, kOpt + 112 + 5 * 8), relocVa);
  EXPECT_EQ(Get32(out, kOpt + 112 + 5 * 8 + 4), 12u);
  EXPECT_TRUE(std::equal(original.begin() + kRelocRaw, original.begin() + kRelocRaw + 0x200, out.begin() + relocRaw));
  EXPECT_EQ(out.size(), relocRaw + 0x200u);
  // The code section and the headers before the resource section are untouched.
  EXPECT_TRUE(std::equal(original.begin() + kTextRaw, original.begin() + kRsrcRaw, out.begin() + kTextRaw));
  // SizeOfImage ends one page after the start of .reloc, the last section.
  EXPECT_EQ(Get32(out, kOpt + 56), relocVa + 0x1000);
  // SizeOfInitializedData was 0x400; the old 0x200 of resource data is taken out and the new raw
  // size put in.
  EXPECT_EQ(Get32(out, kOpt + 8), 0x400 - 0x200 + rsrcRawSize);
  // The checksum can be recomputed over the finished file because ComputeChecksum skips the field
  // that holds it.
  EXPECT_EQ(Get32(out, kOpt + 64), peres::ComputeChecksum(out, kOpt + 64));
  EXPECT_NE(Get32(out, kOpt + 64), 0u);

  const std::vector<Resource> back = ReadBack(out);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].data, resources[0].data);
}

// 0x1800 bytes of data need more than one page, so the first rewrite pushes .reloc up. Going back
// to the small table must bring its address, its file offset and SizeOfImage back to their first
// values, with no gap left from the larger version.
TEST(PeResources, ShrinkingSectionMovesTheRelocationsDown) {
  std::vector<Resource> big = SmallTable();
  big[0].data.assign(0x1800, 1);
  bool removed = false;
  const Bytes grown = Rewrite(MakeImage(SmallTable()), big, removed);
  const Bytes shrunk = Rewrite(grown, SmallTable(), removed);
  EXPECT_EQ(Get32(shrunk, kSections + 80 + 12), kRelocVa);
  EXPECT_EQ(Get32(shrunk, kSections + 80 + 20), kRelocRaw);
  EXPECT_EQ(Get32(shrunk, kOpt + 56), 0x4000u);
  EXPECT_EQ(ReadBack(shrunk).size(), 3u);
}

// The order matters because Windows expects sorted directory entries, names before numbers. The
// entry "b" shows that case is ignored: by character code STAGE would come first, since S is 0x53
// and b is 0x62. STAGE comes before the longer STAGE_SHA256, and equal names are ordered by
// language, 0x407 before 0x409.
TEST(PeResources, EntriesAreSortedNamesFirstCaseInsensitiveAndDataAligned) {
  std::vector<Resource> scrambled = {
      Make(ResourceKey::Id(10), ResourceKey::Id(7), 0x409, "a"),
      Make(ResourceKey::Id(10), ResourceKey::Name(u"STAGE_SHA256"), 0x409, "bb"),
      Make(ResourceKey::Id(3), ResourceKey::Id(2), 0x409, "ccc"),
      Make(ResourceKey::Name(u"zeta"), ResourceKey::Id(1), 0x409, "dddd"),
      Make(ResourceKey::Id(10), ResourceKey::Name(u"b"), 0x804, "eeeee"),
      Make(ResourceKey::Id(10), ResourceKey::Name(u"STAGE"), 0x409, "ffffff"),
      Make(ResourceKey::Name(u"Alpha"), ResourceKey::Id(1), 0x409, "g"),
      Make(ResourceKey::Id(10), ResourceKey::Id(2), 0x409, "hh"),
      Make(ResourceKey::Id(10), ResourceKey::Name(u"STAGE"), 0x407, "iii"),
  };
  Bytes first;
  std::string error;
  ASSERT_TRUE(peres::BuildResourceSection(scrambled, 0x5000, first, error)) << error;
  std::reverse(scrambled.begin(), scrambled.end());
  Bytes second;
  ASSERT_TRUE(peres::BuildResourceSection(scrambled, 0x5000, second, error)) << error;
  EXPECT_EQ(first, second);  // input order does not matter

  bool removed = false;
  // The new table replaces the old one completely: none of the resources of SmallTable may turn up
  // among the nine read back.
  const std::vector<Resource> back = ReadBack(Rewrite(MakeImage(SmallTable()), scrambled, removed));
  std::vector<std::string> order;
  for (const Resource& r : back) {
    const auto show = [](const ResourceKey& k) {
      return k.isName ? std::string(k.name.begin(), k.name.end()) : std::to_string(k.id);
    };
    // Languages are shown in decimal, so 0x409 appears as 1033, 0x407 as 1031 and 0x804 as 2052.
    order.push_back(show(r.type) + "/" + show(r.name) + "/" + std::to_string(r.language));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Alpha/1/1033", "zeta/1/1033", "3/2/1033", "10/b/2052", "10/STAGE/1031",
                                             "10/STAGE/1033", "10/STAGE_SHA256/1033", "10/2/1033", "10/7/1033"}));

  // Root table: two named entries, two numbered; no time stamp; every data entry on an 8-byte boundary.
  EXPECT_EQ(Get32(first, 4), 0u);
  EXPECT_EQ(Get16(first, 12), 2);
  EXPECT_EQ(Get16(first, 14), 2);
  // Walk the three levels down to the data entries.
  size_t entries = 0;
  // A directory table is a 16-byte header followed by 8-byte entries. The header holds the number
  // of named entries at 12 and of numbered ones at 14; the result is the offset of the first entry
  // and the sum of both counts.
  const auto table = [&](size_t at) {
    return std::make_pair(at + 16, static_cast<size_t>(Get16(first, at + 12)) + Get16(first, at + 14));
  };
  const auto [types, typeCount] = table(0);
  for (size_t t = 0; t < typeCount; ++t) {
    // The second half of an entry is an offset from the start of the section. Its top bit marks a
    // further table and has to be masked off before the offset is used.
    const auto [names, nameCount] = table(Get32(first, types + t * 8 + 4) & 0x7FFFFFFF);
    for (size_t n = 0; n < nameCount; ++n) {
      const auto [languages, languageCount] = table(Get32(first, names + n * 8 + 4) & 0x7FFFFFFF);
      for (size_t l = 0; l < languageCount; ++l) {
        const uint32_t entry = Get32(first, languages + l * 8 + 4);
        // At the language level the top bit is clear: the offset leads to a data entry and not to
        // another table.
        EXPECT_EQ(entry & 0x80000000u, 0u);
        // Unlike the offsets in the tables, a data entry holds an address relative to the image.
        // The section was built for 0x5000, so that base is subtracted before the end of the data
        // is compared with the section's size.
        const uint32_t rva = Get32(first, entry);
        EXPECT_EQ(rva % 8, 0u) << std::hex << rva;
        EXPECT_GE(rva, 0x5000u);
        EXPECT_LE(rva - 0x5000u + Get32(first, entry + 4), first.size());
        ++entries;
      }
    }
  }
  // Reaching nine entries shows that grouping by type and name lost none of them.
  EXPECT_EQ(entries, scrambled.size());
}

// Whole files are compared, headers and checksum included, so a time stamp or leftover memory
// written anywhere would show up here.
TEST(PeResources, SameInputGivesTheSameBytes) {
  std::vector<Resource> resources = SmallTable();
  resources[0].data.assign(5000, 7);
  bool removed = false;
  EXPECT_EQ(Rewrite(MakeImage(SmallTable()), resources, removed), Rewrite(MakeImage(SmallTable()), resources, removed));
}

TEST(PeResources, CertificateTableAndOverlayAreDropped) {
  Bytes overlay(0x120, 0xEE);
  Bytes file = MakeImage(SmallTable(), overlay);
  // Directory 4, the certificate table, is the one whose first field is a file offset and not an
  // image address. 0xA00 is where the sections end and the appended 0x120 bytes begin.
  Put32(file, kOpt + 112 + 4 * 8, 0xA00);
  Put32(file, kOpt + 112 + 4 * 8 + 4, 0x120);
  bool removed = false;
  const Bytes out = Rewrite(file, SmallTable(), removed);
  EXPECT_TRUE(removed);
  // The entry must be cleared along with the bytes, or it would point past the new end of the
  // file.
  EXPECT_EQ(Get32(out, kOpt + 112 + 4 * 8), 0u);
  EXPECT_EQ(Get32(out, kOpt + 112 + 4 * 8 + 4), 0u);
  EXPECT_EQ(out.size(), 0xA00u);

  // Plain overlay without a signature: dropped, nothing reported.
  removed = true;
  EXPECT_EQ(Rewrite(MakeImage(SmallTable(), overlay), SmallTable(), removed).size(), 0xA00u);
  EXPECT_FALSE(removed);
}

// The name differs from STAGE in case alone. Names are compared without regard to case, so both
// would take the same place in the directory.
TEST(PeResources, DuplicateResourceIsRefused) {
  std::vector<Resource> resources = SmallTable();
  resources.push_back(Make(ResourceKey::Id(10), ResourceKey::Name(u"stage"), 0x409, "again"));
  Bytes out;
  std::string error;
  EXPECT_FALSE(peres::BuildResourceSection(resources, kRsrcVa, out, error));
  EXPECT_NE(error.find("same type, name and language"), std::string::npos);
}

// Each damage is done to a fresh image and must be refused by OpenImage already, before anything
// is written. Most cases break an assumption of the move: that only .reloc follows the resources,
// that nothing else points into it, and that the file layout has the same order as the memory
// layout.
TEST(PeResources, RefusesFilesItCannotRewriteSafely) {
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    const char* text;
  };
  const Case cases[] = {
      {"no MZ", [](Bytes& f) { f[0] = 'X'; }, "not a Windows executable"},
      {"text file", [](Bytes& f) { f.assign(100, 'a'); }, "not a Windows executable"},
      {"cut after MZ", [](Bytes& f) { f.resize(0x44); }, "not a Windows executable"},
      {"PE32", [](Bytes& f) { Put16(f, kOpt, 0x10B); }, "32-bit"},
      {"ARM64", [](Bytes& f) { Put16(f, kPe + 4, 0xAA64); }, "not an x86-64"},
      {"symbol table", [](Bytes& f) { Put32(f, kPe + 12, 0x900); }, "symbol table"},
      {"no resources",
       [](Bytes& f) {
         // Directory 2 is what identifies the resource section, so clearing its address and size
         // leaves the section itself in place but no longer known as such.
         Put32(f, kOpt + 112 + 2 * 8, 0);
         Put32(f, kOpt + 112 + 2 * 8 + 4, 0);
       },
       "no resources"},
      {"section after .rsrc that is not .reloc",
       [](Bytes& f) {
         // With directory 5 cleared, nothing says that the last section holds the base
         // relocations, so it counts as a foreign section that must not be moved.
         Put32(f, kOpt + 112 + 5 * 8, 0);
         Put32(f, kOpt + 112 + 5 * 8 + 4, 0);
       },
       "section .reloc follows the resource section"},
      {"import directory in .reloc",
       [](Bytes& f) {
         // Puts directory 1, the imports, inside .reloc. Moving that section would leave the
         // directory's address pointing at the old place.
         Put32(f, kOpt + 112 + 1 * 8, kRelocVa + 0x10);
         Put32(f, kOpt + 112 + 1 * 8 + 4, 4);
       },
       "data directory 1"},
      {"relocation patching .rsrc", [](Bytes& f) { Put32(f, kRelocRaw, kRsrcVa); }, "base relocation patches"},
      {"code data after the resource data", [](Bytes& f) { Put32(f, kSections + 20, kRelocRaw); },
       "before the resource section has its data after it"},
      {"certificate inside the sections",
       [](Bytes& f) {
         // Places the certificate table over the code section's data; dropping it as a tail of the
         // file would then cut into a section.
         Put32(f, kOpt + 112 + 4 * 8, kTextRaw);
         Put32(f, kOpt + 112 + 4 * 8 + 4, 0x10);
       },
       "certificate table lies inside"},
      {"section outside the file", [](Bytes& f) { Put32(f, kSections + 20, 0x10000); }, "outside the file"},
  };
  for (const Case& c : cases) {
    Bytes file = MakeImage(SmallTable());
    c.damage(file);
    peres::Image image;
    std::string error;
    EXPECT_FALSE(Open(file, image, error)) << c.what;
    EXPECT_NE(error.find(c.text), std::string::npos) << c.what << ": " << error;
  }
}

// SmallTable's section: the root table (3 entries, 40 bytes), three type tables and three name tables of
// one entry (24 bytes each), then the three data entries of 16 bytes.
constexpr size_t kRootEntries = kRsrcRaw + 16;
// The root table takes 16 + 3 * 8 = 40 bytes, so the first type table starts at 40 and its single
// entry at 56.
constexpr size_t kFirstTypeTableEntry = kRsrcRaw + 40 + 16;
// 40 + 3 * 24 + 3 * 24 = 184 bytes into the section.
constexpr size_t kDataEntries = kRsrcRaw + 40 + 72 + 72;

// The headers stay intact here, so OpenImage succeeds and ReadResources has to refuse. A table
// reached a second time is an error, which also stops the loop that an entry pointing back to
// offset 0 would cause. The total size of the data is limited as well, so that small tables cannot
// describe far more data than the section has.
TEST(PeResources, DirectoryDescribingMoreThanTheSectionHoldsIsRefused) {
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    const char* text;
  };
  const Case cases[] = {
      {"two types share one name table", [](Bytes& f) { Put32(f, kRootEntries + 8 + 4, Get32(f, kRootEntries + 4)); },
       "twice"},
      {"a name entry leads back to the root", [](Bytes& f) { Put32(f, kFirstTypeTableEntry + 4, 0x80000000u); },
       "twice"},
      {"every resource claims the whole section",
       [](Bytes& f) {
         // Three resources of the full section size each add up to three times what the section
         // can hold, although each range taken alone lies inside it.
         const uint32_t sectionSize = Get32(f, kOpt + 112 + 2 * 8 + 4);
         for (size_t i = 0; i < 3; ++i) {
           Put32(f, kDataEntries + 16 * i, kRsrcVa);
           Put32(f, kDataEntries + 16 * i + 4, sectionSize);
         }
       },
       "more resources than the resource section holds"},
  };
  for (const Case& c : cases) {
    Bytes file = MakeImage(SmallTable());
    // The offsets above were worked out by hand for this layout; if SmallTable changes, this stops
    // the test before the damage lands somewhere else.
    ASSERT_EQ(ReadBack(file).size(), 3u) << "the layout the damage assumes";
    c.damage(file);
    peres::Image image;
    std::string error;
    ASSERT_TRUE(Open(file, image, error)) << c.what << ": " << error;
    std::vector<Resource> resources;
    EXPECT_FALSE(peres::ReadResources(image, resources, error)) << c.what << " gave " << resources.size();
    EXPECT_NE(error.find(c.text), std::string::npos) << c.what << ": " << error;
  }
}

// The header reader against damaged headers. The fixture is the small image with a certificate table of
// 0x120 bytes after its sections; every offset below is the file's own layout, written out by hand.
constexpr size_t kDirs = kOpt + 112;  // PE32+: NumberOfRvaAndSizes at 108, entries after it
constexpr size_t kCertificateEntry = kDirs + 4 * 8;

// The appended bytes are filler and not a certificate, which is enough because the header tests
// look at the directory entry alone.
Bytes SignedLookingImage() {
  Bytes file = MakeImage(SmallTable(), Bytes(0x120, 0xEE));
  Put32(file, kCertificateEntry, 0xA00);
  Put32(file, kCertificateEntry + 4, 0x120);
  return file;
}

// The part of HeaderFacts that the table tests compare, with zero defaults, so that Facts{} stands
// for a reading that found nothing. The cases fill it by position, so the order of the fields must
// not change without them.
struct Facts {
  uint16_t machine = 0;
  uint16_t magic = 0;
  size_t checksumField = 0;
  size_t directories = 0;
  uint32_t directoryCount = 0;
  size_t certificateEntry = 0;
  uint32_t certificateOffset = 0;
  uint32_t certificateSize = 0;
};

Facts Of(const peres::HeaderFacts& h) {
  return Facts{h.machine,           h.magic,          h.checksumField,
               h.directories,       h.directoryCount, h.certificateEntry,
               h.certificateOffset, h.certificateSize};
}

bool operator==(const Facts& a, const Facts& b) {
  return a.machine == b.machine && a.magic == b.magic && a.checksumField == b.checksumField &&
         a.directories == b.directories && a.directoryCount == b.directoryCount &&
         a.certificateEntry == b.certificateEntry && a.certificateOffset == b.certificateOffset &&
         a.certificateSize == b.certificateSize;
}

// Lets GoogleTest print the differing facts in hex when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Facts& f) {
  return out << std::hex << "machine " << f.machine << " magic " << f.magic << " checksum at " << f.checksumField
             << " directories at " << f.directories << " count " << f.directoryCount << " certificate entry at "
             << f.certificateEntry << " table " << f.certificateOffset << "+" << f.certificateSize;
}

TEST(PeHeaders, ReadsTheFactsOfAPe32PlusImage) {
  const Bytes file = SignedLookingImage();
  peres::HeaderFacts h;
  std::string error;
  ASSERT_TRUE(peres::ReadHeaderFacts(file, h, error)) << error;
  EXPECT_EQ(h.coffHeader, kPe + 4);
  EXPECT_EQ(h.sectionCount, 3);
  EXPECT_EQ(h.optionalHeader, kOpt);
  // 112 bytes up to the directories plus 16 entries of 8.
  EXPECT_EQ(h.optionalHeaderSize, 240u);
  EXPECT_EQ(Of(h), (Facts{0x8664, 0x20B, kOpt + 64, kDirs, 16, kCertificateEntry, 0xA00, 0x120}));
}

TEST(PeHeaders, ReadsThePe32LayoutOfTheDirectories) {
  // PE32: NumberOfRvaAndSizes at 92 and the entries from 96, 16 bytes before their PE32+ places (which
  // now hold zeros of directory 1).
  Bytes file = SignedLookingImage();
  Put16(file, kOpt, 0x10B);
  // SizeOfOptionalHeader for PE32: 96 bytes up to the directories plus 16 * 8. The fill below
  // removes the PE32+ count and entries, so a reader using the wrong layout would not find the old
  // values.
  Put16(file, kPe + 20, 224);
  std::fill(file.begin() + kOpt + 92, file.begin() + kOpt + 224, 0);
  Put32(file, kOpt + 92, 16);
  // Entry 4 now lies at 96 + 32 = 128. The values are made up and differ from those of the
  // fixture, so they can come from no other place.
  Put32(file, kOpt + 96 + 4 * 8, 0x1234);
  Put32(file, kOpt + 96 + 4 * 8 + 4, 0x40);
  peres::HeaderFacts h;
  std::string error;
  ASSERT_TRUE(peres::ReadHeaderFacts(file, h, error)) << error;
  EXPECT_EQ(Of(h), (Facts{0x8664, 0x10B, kOpt + 64, kOpt + 96, 16, kOpt + 96 + 32, 0x1234, 0x40}));

  // The rewrite takes none of it.
  peres::Image image;
  EXPECT_FALSE(Open(file, image, error));
  EXPECT_NE(error.find("32-bit"), std::string::npos) << error;
}

// The cases that fail lack a complete MZ or PE header. From there on the reader succeeds and
// leaves at zero what the file has no room for. The directory count is the smaller of the number
// written and the number that fits: a size of 112 + 39 leaves room for 39 / 8 = 4 entries, 112 +
// 40 for five, and only with five is there a certificate entry.
TEST(PeHeaders, DamagedHeadersGiveWhatTheFileHolds) {
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    bool read;         // ReadHeaderFacts succeeds
    const char* text;  // its error otherwise
    Facts facts;       // what it reads
  };
  const Facts whole{0x8664, 0x20B, kOpt + 64, kDirs, 16, kCertificateEntry, 0xA00, 0x120};
  // The magic is still reported when the optional header's stated size is unusable, because its
  // two bytes are in the file; the offsets that depend on that size stay zero.
  const Facts noOptional{0x8664, 0x20B, 0, 0, 0, 0, 0, 0};
  const Case cases[] = {
      {"cut before e_lfanew", [](Bytes& f) { f.resize(0x3C); }, false, "no MZ header", {}},
      {"cut inside e_lfanew", [](Bytes& f) { f.resize(0x3F); }, false, "no MZ header", {}},
      {"ZM", [](Bytes& f) { std::swap(f[0], f[1]); }, false, "no MZ header", {}},
      {"e_lfanew at the end",
       [](Bytes& f) { Put32(f, 0x3C, static_cast<uint32_t>(f.size())); },
       false,
       "no PE header",
       {}},
      {"e_lfanew past the end",
       [](Bytes& f) { Put32(f, 0x3C, static_cast<uint32_t>(f.size()) + 8); },
       false,
       "no PE header",
       {}},
      {"e_lfanew near 4 GiB", [](Bytes& f) { Put32(f, 0x3C, 0xFFFFFFF0u); }, false, "no PE header", {}},
      {"COFF header cut off", [](Bytes& f) { f.resize(kPe + 4 + 19); }, false, "no PE header", {}},
      {"signature PE\0\1", [](Bytes& f) { f[kPe + 3] = 1; }, false, "no PE header", {}},
      {"signature pe\0\0", [](Bytes& f) { f[kPe] = 'p'; }, false, "no PE header", {}},
      {"file ends after the COFF header", [](Bytes& f) { f.resize(kOpt); }, true, "",
       Facts{0x8664, 0, 0, 0, 0, 0, 0, 0}},
      {"another machine", [](Bytes& f) { Put16(f, kPe + 4, 0xAA64); }, true, "",
       Facts{0xAA64, 0x20B, kOpt + 64, kDirs, 16, kCertificateEntry, 0xA00, 0x120}},
      {"optional header past the end of the file", [](Bytes& f) { Put16(f, kPe + 20, 0xFFFF); }, true, "", noOptional},
      {"optional header of one byte", [](Bytes& f) { Put16(f, kPe + 20, 1); }, true, "", noOptional},
      {"ROM magic 0x107", [](Bytes& f) { Put16(f, kOpt, 0x107); }, true, "", Facts{0x8664, 0x107, 0, 0, 0, 0, 0, 0}},
      {"optional header ends inside NumberOfRvaAndSizes", [](Bytes& f) { Put16(f, kPe + 20, 111); }, true, "",
       noOptional},
      {"optional header ends at the first directory", [](Bytes& f) { Put16(f, kPe + 20, 112); }, true, "",
       Facts{0x8664, 0x20B, kOpt + 64, kDirs, 0, 0, 0, 0}},
      {"four data directories", [](Bytes& f) { Put32(f, kOpt + 108, 4); }, true, "",
       Facts{0x8664, 0x20B, kOpt + 64, kDirs, 4, 0, 0, 0}},
      {"room for four and a half directories", [](Bytes& f) { Put16(f, kPe + 20, 112 + 4 * 8 + 7); }, true, "",
       Facts{0x8664, 0x20B, kOpt + 64, kDirs, 4, 0, 0, 0}},
      {"room for exactly five directories", [](Bytes& f) { Put16(f, kPe + 20, 112 + 5 * 8); }, true, "",
       Facts{0x8664, 0x20B, kOpt + 64, kDirs, 5, kCertificateEntry, 0xA00, 0x120}},
      {"NumberOfRvaAndSizes above 16", [](Bytes& f) { Put32(f, kOpt + 108, 0xFFFFFFFFu); }, true, "", whole},
      // The reader reports the entry as written; whether a table is there is its callers' judgement.
      {"certificate table beyond the file",
       [](Bytes& f) {
         // Offset and size add up to more than 32 bits can hold: 0xFFFFFFF8 + 0x100 would wrap to
         // 0xF8. Callers have to allow for that when they check the range.
         Put32(f, kCertificateEntry, 0xFFFFFFF8u);
         Put32(f, kCertificateEntry + 4, 0x100);
       },
       true, "", Facts{0x8664, 0x20B, kOpt + 64, kDirs, 16, kCertificateEntry, 0xFFFFFFF8u, 0x100}},
  };
  for (const Case& c : cases) {
    Bytes file = SignedLookingImage();
    c.damage(file);
    peres::HeaderFacts h;
    h.machine = 1;  // nothing of an earlier reading stays
    std::string error;
    // Stops at a wrong result, because it decides whether the facts or the error text can be
    // checked next.
    ASSERT_EQ(peres::ReadHeaderFacts(file, h, error), c.read) << c.what << ": " << error;
    if (c.read) {
      EXPECT_EQ(Of(h), c.facts) << c.what;
    } else {
      EXPECT_NE(error.find(c.text), std::string::npos) << c.what << ": " << error;
      // A failed reading must also clear the machine value set before the call.
      EXPECT_EQ(Of(h), Facts{}) << c.what;
    }
  }
}

TEST(PeHeaders, TheRewriteRefusesDamagedHeadersByWhatIsWrong) {
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    const char* text;
  };
  const Case cases[] = {
      {"e_lfanew past the end", [](Bytes& f) { Put32(f, 0x3C, static_cast<uint32_t>(f.size()) + 8); },
       "not a Windows executable (no PE header)"},
      {"signature PE\0\1", [](Bytes& f) { f[kPe + 3] = 1; }, "not a Windows executable (no PE header)"},
      {"file ends after the COFF header", [](Bytes& f) { f.resize(kOpt + 1); },
       "not a Windows executable (optional header cut off)"},
      {"ROM magic 0x107", [](Bytes& f) { Put16(f, kOpt, 0x107); }, "a 32-bit executable"},
      // The magic is judged before the machine, the machine before the optional header's size.
      {"ARM64 with a cut optional header",
       [](Bytes& f) {
         // Both faults are present at once, since 100 is less than the 112 bytes needed before the
         // directories. The message must name the machine, 0xAA64, which is 43620 in decimal.
         Put16(f, kPe + 4, 0xAA64);
         Put16(f, kPe + 20, 100);
       },
       "not an x86-64 executable (machine type 43620)"},
      {"optional header past the end of the file", [](Bytes& f) { Put16(f, kPe + 20, 0xFFFF); },
       "the optional header is cut off"},
      {"optional header ends inside NumberOfRvaAndSizes", [](Bytes& f) { Put16(f, kPe + 20, 111); },
       "the optional header is cut off"},
  };
  for (const Case& c : cases) {
    Bytes file = MakeImage(SmallTable());
    c.damage(file);
    peres::Image image;
    std::string error;
    EXPECT_FALSE(Open(file, image, error)) << c.what;
    // A search that may match at position 0 only, so the message has to begin with the expected
    // text; the refusal cases further up accept it anywhere.
    EXPECT_EQ(error.rfind(c.text, 0), 0u) << c.what << ": " << error;
  }
}

TEST(PeResources, ChecksumOfKnownWords) {
  // Words 0x0001 + 0xFFFF fold to 0x0001; the checksum field (bytes 4-7) is skipped; length 10 is added.
  const Bytes file = {0x01, 0x00, 0xFF, 0xFF, 0xAA, 0xBB, 0xCC, 0xDD, 0x02, 0x00};
  // The sum 0x10000 folds its carry back in and gives 1; adding the last word 2 and the length 10
  // makes 13.
  EXPECT_EQ(peres::ComputeChecksum(file, 4), 0x0001u + 0x0002u + 10u);
}

}  // namespace
