// A small 64-bit Windows executable made by hand for the tests of the resource writer and the setup
// builder: .text (0x1000), .rsrc (0x2000) holding given resources, .reloc (0x3000, one block for the
// page of .text), then an optional overlay. Fields are written byte by byte, independently of the code
// under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/peres/peres.h"

namespace smallexe {

using Bytes = std::vector<uint8_t>;

constexpr size_t kPe = 0x40;
constexpr size_t kOpt = kPe + 4 + 20;
constexpr size_t kSections = kOpt + 240;
constexpr uint32_t kTextVa = 0x1000, kRsrcVa = 0x2000, kRelocVa = 0x3000;
constexpr uint32_t kTextRaw = 0x400, kRsrcRaw = 0x600, kRelocRaw = 0x800;

uint32_t Get32(const Bytes& b, size_t at);
uint16_t Get16(const Bytes& b, size_t at);
void Put16(Bytes& b, size_t at, uint16_t v);
void Put32(Bytes& b, size_t at, uint32_t v);

peres::Resource Make(peres::ResourceKey type, peres::ResourceKey name, uint16_t language, const std::string& text);

// STAGE, a manifest and a version record, all in language 0x409.
std::vector<peres::Resource> SmallTable();

// The executable with `resources` in a .rsrc section of 0x200 bytes (they must fit), then `overlay`.
Bytes MakeImage(const std::vector<peres::Resource>& resources, const Bytes& overlay = {});

}  // namespace smallexe
