// One block of the stream, encoded with the LZMA SDK's LZMA2 encoder (Lzma2Enc). The block's output lacks
// the stream's closing 0x00, so that blocks written one after another, plus one 0x00, form one stream.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ISzAlloc;  // the LZMA SDK's allocator (7zTypes.h)

namespace lfencoder {

struct BlockSettings {
  uint32_t level = 6;               // the SDK's level 0-9 (as 7-Zip's -mx)
  bool extreme = false;             // the slowest match search of the level's algorithm (see EncoderProps)
  uint32_t dictSize = 0;            // the encoder's dictionary
  unsigned matchFinderThreads = 1;  // 1, or 2: the match finder in a thread of its own; never changes the bytes
};

// The SDK's encoder properties lfpack uses for a level, as 7-Zip's -mx sets them (LzmaEncProps_Normalize
// picks the algorithm, fast bytes, match finder and search depth from the level); --extreme asks for the
// optimising algorithm with the longest fast-bytes length (273) at every level.
struct EncoderProps {
  int algo = 0;           // 0 fast, 1 optimising
  int fastBytes = 0;      // fb
  int binaryTree = 0;     // 1: bt4 match finder, 0: hc5
  uint32_t cutValue = 0;  // mc, the match finder's search depth
};
EncoderProps LevelProps(uint32_t level, bool extreme);

// A block's input (its priming bytes, then its own), taken from the SDK's allocator for large tables
// (BigAlloc): on Linux aligned to 2 MiB and advised for transparent huge pages, as the match finder's
// tables are. The match finder reads the input at every distance back it compares, so on 4 KiB pages
// the input costs page-table walks that 7-Zip's window buffer (also BigAlloc) does not, and a vector's
// zero-fill costs a pass over pages that the read then overwrites. The bytes are left uninitialised.
class InputBuffer {
 public:
  InputBuffer() = default;
  ~InputBuffer();
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;

  // Room for `size` bytes (the old contents dropped); false when the memory is not there.
  bool Allocate(size_t size);
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// At most what InputBuffer holds resident for `size` bytes: `size` rounded up to a whole 2 MiB huge page
// (BigAlloc rounds the allocation up so, and a huge page is resident as a whole).
uint64_t InputBufferBytes(uint64_t size);

// Encodes blocks one after another; not shared between threads.
class BlockEncoder {
 public:
  BlockEncoder() = default;
  BlockEncoder(const BlockEncoder&) = delete;
  BlockEncoder& operator=(const BlockEncoder&) = delete;

  // Encodes `size` bytes at `data`. With `primeSize` > 0 the encoder first takes in the `primeSize` bytes
  // before `data` (they must be readable) without output, and the block begins with a state reset and
  // new properties, keeping the dictionary; with 0 it begins with a dictionary reset. The output replaces
  // `out`. `encoded` grows by the block's input bytes as they are encoded.
  bool Encode(const uint8_t* data, size_t size, size_t primeSize, const BlockSettings& settings,
              std::vector<uint8_t>& out, std::atomic<uint64_t>& encoded, std::string& error);

  // Tests: the SDK's allocations go through `alloc` (the small ones) and `allocBig` (the match finder's
  // tables) instead of the SDK's own allocators.
  void UseAllocators(const ISzAlloc* alloc, const ISzAlloc* allocBig);

 private:
  const ISzAlloc* alloc_ = nullptr;
  const ISzAlloc* allocBig_ = nullptr;
};

}  // namespace lfencoder
