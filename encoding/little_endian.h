// Little-endian integers in byte arrays, assembled byte by byte: pointer forms, and forms that address a
// byte vector by offset (the caller has checked that the field lies inside it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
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

inline uint16_t ReadLe16(const std::vector<uint8_t>& bytes, size_t at) { return ReadLe16(bytes.data() + at); }
inline uint32_t ReadLe32(const std::vector<uint8_t>& bytes, size_t at) { return ReadLe32(bytes.data() + at); }
inline void WriteLe16(std::vector<uint8_t>& bytes, size_t at, uint16_t v) { WriteLe16(bytes.data() + at, v); }
inline void WriteLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { WriteLe32(bytes.data() + at, v); }

// Appends a 16-bit field at the end of `bytes`.
inline void AppendLe16(std::vector<uint8_t>& bytes, uint16_t v) {
  bytes.push_back(static_cast<uint8_t>(v));
  bytes.push_back(static_cast<uint8_t>(v >> 8));
}
