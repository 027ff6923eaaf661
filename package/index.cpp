#include "package/index.h"

#include <cstring>
#include <utility>

#include "fsutil/path.h"
#include "package/format.h"

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// CON, PRN, AUX, NUL, or COM/LPT followed by one digit 1-9, compared after ASCII upper-casing.
bool IsReservedDeviceName(const char* stem, size_t length) {
  if (length != 3 && length != 4) {
    return false;
  }
  char upper[4];
  for (size_t i = 0; i < length; ++i) {
    upper[i] = AsciiUpper(stem[i]);
  }
  if (length == 3) {
    return std::memcmp(upper, "CON", 3) == 0 || std::memcmp(upper, "PRN", 3) == 0 ||
           std::memcmp(upper, "AUX", 3) == 0 || std::memcmp(upper, "NUL", 3) == 0;
  }
  const bool deviceStem = std::memcmp(upper, "COM", 3) == 0 || std::memcmp(upper, "LPT", 3) == 0;
  return deviceStem && upper[3] >= '1' && upper[3] <= '9';
}

bool IsValidComponent(const char* component, size_t length) {
  if (length == 0) {
    return false;
  }
  if ((length == 1 && component[0] == '.') || (length == 2 && component[0] == '.' && component[1] == '.')) {
    return false;
  }
  size_t stemLength = 0;
  while (stemLength < length && component[stemLength] != '.') {
    ++stemLength;
  }
  return !IsReservedDeviceName(component, stemLength);
}

}  // namespace

bool IsValidEntryPath(const char* path, size_t length) {
  if (length < 1 || length > kMaxPathLength) {
    return false;
  }
  if (IsSeparator(path[0])) {
    return false;
  }
  if (length >= 2 && path[1] == ':') {
    return false;
  }
  if (std::memchr(path, 0, length) != nullptr) {
    return false;
  }
  size_t start = 0;
  for (size_t i = 0; i <= length; ++i) {
    if (i == length || IsSeparator(path[i])) {
      if (!IsValidComponent(path + start, i - start)) {
        return false;
      }
      start = i + 1;
    }
  }
  return true;
}

namespace {

// The bytes the parser judges: the first `held` are in memory, the rest up to the parse's length are zeros.
class HeldBytes {
 public:
  HeldBytes(const uint8_t* bytes, size_t held) : bytes_(bytes), held_(held) {}

  // `count` (at most kScratchSize) bytes from `position`: in place when they are all held, else a copy
  // in `scratch` with zeros for the bytes beyond the held ones.
  const uint8_t* At(uint64_t position, size_t count, uint8_t* scratch) const {
    if (position <= held_ && count <= held_ - position) {
      return bytes_ + position;
    }
    std::memset(scratch, 0, count);
    if (position < held_) {
      std::memcpy(scratch, bytes_ + position, held_ - static_cast<size_t>(position));
    }
    return scratch;
  }

  // The `count` bytes from `position` as text, zeros for the bytes beyond the held ones.
  std::string Text(uint64_t position, size_t count) const {
    std::string text(count, '\0');
    if (position < held_) {
      const size_t available = held_ - static_cast<size_t>(position);
      std::memcpy(text.data(), bytes_ + position, count < available ? count : available);
    }
    return text;
  }

  static constexpr size_t kScratchSize = kHeaderSize;

 private:
  const uint8_t* bytes_;
  size_t held_;
};

static_assert(kRecordFixedSize <= HeldBytes::kScratchSize);

}  // namespace

bool ParsePackageIndex(const uint8_t* bytes, size_t length, PackageIndex& out, IndexProblem& problem) {
  return ParsePackageIndexHeld(bytes, length, length, out, problem);
}

namespace {

bool Refuse(IndexProblem& problem, IndexFault fault) {
  problem.fault = fault;
  problem.path.clear();
  return false;
}

}  // namespace

bool ParsePackageIndexHeld(const uint8_t* bytes, size_t held, uint64_t length, PackageIndex& out,
                           IndexProblem& problem) {
  out = PackageIndex{};
  if (held > length) {
    held = static_cast<size_t>(length);
  }
  const HeldBytes source(bytes, held);
  uint8_t scratch[HeldBytes::kScratchSize];
  if (length < kHeaderSize) {
    return Refuse(problem, IndexFault::kTooShort);
  }
  const uint8_t* header = source.At(0, kHeaderSize, scratch);
  if (std::memcmp(header + kMagicOffset, kMagic, sizeof(kMagic)) != 0) {
    return Refuse(problem, IndexFault::kBadMagic);
  }
  if (ReadLe16(header + kVersionOffset) != kFormatVersion) {
    return Refuse(problem, IndexFault::kUnsupportedVersion);
  }
  out.dictProp = header[kDictPropOffset];
  out.packedSize = ReadLe64(header + kPackedSizeOffset);
  out.dataOffset = kHeaderSize + static_cast<uint64_t>(ReadLe32(header + kIndexSizeOffset));
  const uint32_t entryCount = ReadLe32(header + kEntryCountOffset);
  if (entryCount > kMaxEntryCount) {
    return Refuse(problem, IndexFault::kTooManyEntries);
  }
  if (out.dataOffset > length) {
    return Refuse(problem, IndexFault::kTruncated);
  }
  out.entries.reserve(entryCount);
  out.unpackedTotal = 0;
  if (entryCount == 0) {
    return true;
  }
  // dataOffset <= length, so every cursor below stays within the parse's length; the cursor can pass
  // the held bytes only into zeros, where the first record read ends the walk (an empty path).
  const uint64_t indexEnd = out.dataOffset;
  uint64_t cursor = kHeaderSize;
  for (uint32_t i = 0; i < entryCount; ++i) {
    if (indexEnd - cursor < kRecordFixedSize) {
      return Refuse(problem, IndexFault::kDamaged);
    }
    const uint8_t* record = source.At(cursor, kRecordFixedSize, scratch);
    const uint16_t pathLength = ReadLe16(record + kRecordPathLengthOffset);
    const uint16_t flags = ReadLe16(record + kRecordFlagsOffset);
    const uint64_t size = ReadLe64(record + kRecordSizeOffset);
    const uint64_t offset = ReadLe64(record + kRecordOffsetOffset);
    if (indexEnd - cursor - kRecordFixedSize < pathLength) {
      return Refuse(problem, IndexFault::kPathOutOfBounds);
    }
    std::string path = source.Text(cursor + kRecordPathOffset, pathLength);
    if (!IsValidEntryPath(path.data(), path.size())) {
      problem.fault = IndexFault::kBadPath;
      problem.path = std::move(path);
      return false;
    }
    if (offset != out.unpackedTotal) {
      return Refuse(problem, IndexFault::kOffsetGap);
    }
    // The sizes must add up within 64 bits: a sum that wraps would describe a decoded stream shorter
    // than its own entries.
    if (size > UINT64_MAX - out.unpackedTotal) {
      return Refuse(problem, IndexFault::kDamaged);
    }
    out.unpackedTotal += size;
    out.entries.push_back(PackageEntry{std::move(path), size, offset, flags});
    cursor += kRecordFixedSize + pathLength;
  }
  return true;
}
