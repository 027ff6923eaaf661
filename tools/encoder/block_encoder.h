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
  uint32_t level = 6;            // the SDK's level 0-9 (as 7-Zip's -mx)
  bool extreme = false;          // the slowest match search of the level's algorithm (see EncoderProps)
  uint32_t dictSize = 0;         // the encoder's dictionary
  unsigned matchFinderThreads = 1;  // 1, or 2: the match finder in a thread of its own; never changes the bytes
};

// The SDK's encoder properties lfpack uses for a level, as 7-Zip's -mx sets them (LzmaEncProps_Normalize
// picks the algorithm, fast bytes, match finder and search depth from the level); --extreme asks for the
// optimising algorithm with the longest fast-bytes length (273) at every level.
struct EncoderProps {
  int algo = 0;         // 0 fast, 1 optimising
  int fastBytes = 0;    // fb
  int binaryTree = 0;   // 1: bt4 match finder, 0: hc5
  uint32_t cutValue = 0;  // mc, the match finder's search depth
};
EncoderProps LevelProps(uint32_t level, bool extreme);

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
