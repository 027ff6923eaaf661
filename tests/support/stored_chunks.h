// Uncompressed ("stored") LZMA2 chunks, written by hand for the tests (header only, no dependencies):
// the tests' one writer of them, for the LZMA2 tests and the package builder alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzma2test {

using Bytes = std::vector<uint8_t>;

// Appends uncompressed chunks (control 0x01 for the first when resetDict, else 0x02) holding data, each
// of at most `chunkSize` bytes (1 to 65536): control, big-endian (size - 1), the bytes.
inline void AppendStored(Bytes& stream, const uint8_t* data, size_t size, bool resetDict, size_t chunkSize = 65536) {
  size_t done = 0;
  bool first = true;
  while (done < size) {
    const size_t n = std::min<size_t>(size - done, chunkSize);
    stream.push_back(first && resetDict ? 0x01 : 0x02);
    stream.push_back(static_cast<uint8_t>((n - 1) >> 8));
    stream.push_back(static_cast<uint8_t>(n - 1));
    stream.insert(stream.end(), data + done, data + done + n);
    done += n;
    first = false;
  }
}

inline void AppendStored(Bytes& stream, const Bytes& data, bool resetDict) {
  AppendStored(stream, data.data(), data.size(), resetDict);
}

}  // namespace lzma2test
