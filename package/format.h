// Layout constants of a package file (its fields are read with encoding/little_endian.h).
//
// A package is a 28-byte header, an index of `entryCount` records (20 fixed bytes + the path each),
// and one bare LZMA2 stream from 28 + indexSize to the end of the file. Every integer is unsigned
// little-endian and is assembled byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/little_endian.h"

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
