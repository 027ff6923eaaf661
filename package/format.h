// Layout constants of a package file and little-endian field readers.
//
// A package is a 28-byte header, an index of `entryCount` records (20 fixed bytes + the path each),
// and one bare LZMA2 stream from 28 + indexSize to the end of the file. Every integer is unsigned
// little-endian and is assembled byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kHeaderSize = 28;
inline constexpr size_t kRecordFixedSize = 20;
inline constexpr uint16_t kFormatVersion = 1;
inline constexpr uint32_t kMaxEntryCount = 500000;
inline constexpr size_t kMaxPathLength = 30000;
// The dictionary property byte (offset 12) is LZMA2's: its largest value and the dictionary size it
// names are in lzma2/dict_prop.h.
inline constexpr uint8_t kMagic[4] = {'L', 'F', 'P', 'K'};

// Header field offsets.
inline constexpr size_t kMagicOffset = 0;
inline constexpr size_t kVersionOffset = 4;
inline constexpr size_t kEntryCountOffset = 8;
inline constexpr size_t kDictPropOffset = 12;
inline constexpr size_t kIndexSizeOffset = 16;
inline constexpr size_t kPackedSizeOffset = 20;

// Record field offsets, relative to the start of the record.
inline constexpr size_t kRecordPathLengthOffset = 0;
inline constexpr size_t kRecordFlagsOffset = 2;
inline constexpr size_t kRecordSizeOffset = 4;
inline constexpr size_t kRecordOffsetOffset = 12;
inline constexpr size_t kRecordPathOffset = 20;

inline uint16_t ReadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t ReadLe64(const uint8_t* p) {
  return static_cast<uint64_t>(ReadLe32(p)) | (static_cast<uint64_t>(ReadLe32(p + 4)) << 32);
}

inline void WriteLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void WriteLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

inline void WriteLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}
