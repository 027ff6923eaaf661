// Where the encoder cuts its input into blocks and how much of the input before each block primes the
// block's encoder. Depends only on the input size, the preset and the dictionary: never on threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lfencoder {

struct Block {
  uint64_t size = 0;       // input bytes of the block
  uint64_t primeSize = 0;  // bytes of the input right before it given to its encoder as its dictionary;
                           // 0 starts the block with a dictionary reset
};

// Block size and priming length of the regular layout for an LZMA preset (0-9). The priming is further cut
// to the encoder's dictionary (EffectivePrimeSize).
//   presets 7-9: blocks of 8 MiB, each primed with up to 8 MiB: these presets put size first, and on
//     executables a block primed with less than the whole block before it costs much more in size
//     (4 MiB: +1.9% on 14.9 MB of DLLs) than with it (+0.005%);
//   presets 0-6: blocks of 16 MiB primed with 4 MiB: priming costs nearly as much time per byte as
//     encoding, so a short priming keeps two threads at about half the time of one (+1.5% in size on
//     48 MiB of DLLs at preset 6, against +3.1% unprimed and +0.14% with 16 MiB of priming at 0.66 of
//     the time).
struct LayoutSizes {
  uint64_t blockSize = 0;
  uint64_t primeSize = 0;
};
LayoutSizes RegularLayoutSizes(uint32_t preset);

// The regular layout: blocks of `sizes.blockSize` from the start (the last one shorter), each after the
// first primed with up to `sizes.primeSize` bytes. An empty input has no block.
std::vector<Block> PlanBlocks(uint64_t inputSize, const LayoutSizes& sizes);

// The dictionary a block's encoder uses: the input it can see (priming and block), at most the decoder's
// dictionary and what liblzma's encoder takes, at least liblzma's smallest.
uint32_t EncoderDictSize(const Block& block, uint32_t decoderDictSize);

// The priming length given to liblzma for `block`, `sinceReset` bytes after the last dictionary reset of
// the stream: the block's priming, cut to the bytes since that reset (older bytes are not in the decoder's
// dictionary) and to the encoder's dictionary. 0 starts the block with a dictionary reset.
// The decoder counts positions (for the pb and lp contexts) from the dictionary reset, the primed encoder
// from the start of its priming bytes; a block at any offset still decodes, because the block begins with
// a state reset that returns every probability to its start value, so a shifted count only relabels
// contexts that are all alike.
uint64_t EffectivePrimeSize(const Block& block, uint64_t sinceReset, uint32_t encoderDictSize);

// True when `layout` covers exactly `inputSize` bytes, has no empty block and its first block is unprimed.
bool CheckLayout(const std::vector<Block>& layout, uint64_t inputSize, std::string& error);

}  // namespace lfencoder
