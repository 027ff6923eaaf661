/*
 * Builds an executable image in memory from a list of resources. Make turns text into a resource,
 * SmallTable gathers three, and MakeImage puts such a list into a zeroed buffer, so header fields
 * it leaves out read as zero. The Put helpers overwrite little-endian bytes in place and never
 * grow the buffer.
 */
#include "tests/small_executable.h"

#include <gtest/gtest.h>

namespace smallexe {

using peres::Resource;
using peres::ResourceKey;

uint32_t Get32(const Bytes& b, size_t at) {
  // The top byte is cast before its shift because a promoted int would run into the sign bit;
  // bytes 78 56 34 12 give 0x12345678.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

Resource Make(ResourceKey type, ResourceKey name, uint16_t language, const std::string& text) {
  return Resource{type, name, language, 0, Bytes(text.begin(), text.end())};
}

std::vector<Resource> SmallTable() {
  return {Make(ResourceKey::Id(10), ResourceKey::Name(u"STAGE"), 0x409, "LFPK old package"),
          Make(ResourceKey::Id(24), ResourceKey::Id(1), 0x409, "<assembly/>"),
          Make(ResourceKey::Id(16), ResourceKey::Id(1), 0x409, "version")};
}

namespace {

void PutSection(Bytes& f, int index, const char* name, uint32_t vsize, uint32_t va, uint32_t rawSize, uint32_t raw,
                uint32_t flags) {
  // Section headers take 40 bytes each, so index 1 starts at 0x148 + 40 = 0x170. The name field
  // holds 8 bytes, the limit for name.
  const size_t h = kSections + static_cast<size_t>(index) * 40;
  for (size_t i = 0; name[i] != 0; ++i) {
    f[h + i] = static_cast<uint8_t>(name[i]);
  }
  Put32(f, h + 8, vsize);
  Put32(f, h + 12, va);
  Put32(f, h + 16, rawSize);
  Put32(f, h + 20, raw);
  Put32(f, h + 36, flags);
}

}  // namespace

// A 64-bit executable: .text (0x1000), .rsrc (0x2000) holding `resources`, .reloc (0x3000, one block
// for the page of .text), then `overlay`.
Bytes MakeImage(const std::vector<Resource>& resources, const Bytes& overlay) {
  Bytes rsrc;
  std::string error;
  // Built first because the headers need its size; it takes the section's address because resource
  // data entries hold image-relative addresses.
  EXPECT_TRUE(peres::BuildResourceSection(resources, kRsrcVa, rsrc, error)) << error;
  EXPECT_LE(rsrc.size(), 0x200u);
  Bytes f(0xA00, 0);
  f[0] = 'M';
  f[1] = 'Z';
  Put32(f, 0x3C, kPe);
  Put32(f, kPe, 0x00004550);
  Put16(f, kPe + 4, 0x8664);
  Put16(f, kPe + 6, 3);
  Put16(f, kPe + 20, 240);
  Put16(f, kPe + 22, 0x22);
  Put16(f, kOpt, 0x20B);
  Put32(f, kOpt + 8, 0x400);  // SizeOfInitializedData: .rsrc and .reloc
  Put32(f, kOpt + 32, 0x1000);
  Put32(f, kOpt + 36, 0x200);
  Put32(f, kOpt + 56, 0x4000);
  Put32(f, kOpt + 60, 0x400);
  Put32(f, kOpt + 108, 16);
  Put32(f, kOpt + 112 + 2 * 8, kRsrcVa);
  Put32(f, kOpt + 112 + 2 * 8 + 4, static_cast<uint32_t>(rsrc.size()));
  Put32(f, kOpt + 112 + 5 * 8, kRelocVa);
  Put32(f, kOpt + 112 + 5 * 8 + 4, 12);
  PutSection(f, 0, ".text", 0x10, kTextVa, 0x200, kTextRaw, 0x60000020);
  PutSection(f, 1, ".rsrc", static_cast<uint32_t>(rsrc.size()), kRsrcVa, 0x200, kRsrcRaw, 0x40000040);
  PutSection(f, 2, ".reloc", 12, kRelocVa, 0x200, kRelocRaw, 0x42000040);
  for (size_t i = 0; i < 0x10; ++i) {
    f[kTextRaw + i] = static_cast<uint8_t>(0xC3 - i);
  }
  std::copy(rsrc.begin(), rsrc.end(), f.begin() + kRsrcRaw);
  // The block's 12 bytes are an 8-byte header and two entries. 0xA008 means type 10 (a 64-bit
  // address) at offset 8, so address 0x1008; the zero entry pads the block to a multiple of 4.
  Put32(f, kRelocRaw, kTextVa);
  Put32(f, kRelocRaw + 4, 12);
  Put16(f, kRelocRaw + 8, 0xA008);
  Put16(f, kRelocRaw + 10, 0);
  f.insert(f.end(), overlay.begin(), overlay.end());
  return f;
}

}  // namespace smallexe
