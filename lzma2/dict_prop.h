// The LZMA2 dictionary property: one byte that names the dictionary size. The package header carries
// it, the package writer chooses it and the chunk decoder sizes its dictionary by it.
#pragma once

#include <cstdint>

// Largest property byte; 40 stands for a dictionary of 2^32 - 1 bytes.
inline constexpr uint8_t kLzma2MaxDictProp = 40;

// Dictionary size in bytes for a property byte: (2 + p mod 2) * 2^(p / 2 + 11) for p from 0 to 39
// (4096 bytes for 0, 64 MiB for 28, 3 GiB for 39), 2^32 - 1 for 40 and above.
constexpr uint32_t Lzma2Dec_DictSize(uint8_t prop) {
  if (prop >= kLzma2MaxDictProp) return 0xFFFFFFFFu;
  return (2u | (prop & 1u)) << (prop / 2 + 11);
}
