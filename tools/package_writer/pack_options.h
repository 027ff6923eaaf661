// What packing is asked to do: the encoder's level and dictionary, which decide the package's bytes, and
// how the work is run (threads, memory, progress and notices), which never changes them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/encoder/block_layout.h"
#include "tools/encoder/encoder.h"

namespace lfpack {

using lfencoder::kMaxPreset;

struct PackOptions {
  uint8_t dictProp = lfencoder::kDefaultDictProp;  // header's dictionary property (0 to kLzma2MaxDictProp)
  uint32_t preset = lfencoder::kDefaultPreset;     // the encoder's level 0 to kMaxPreset, as 7-Zip's -mx
  bool extreme = false;                            // the level's slowest, tightest search
  unsigned threads = 0;                   // encoding threads, 1 to lfencoder::kMaxThreads; 0: one per processor. Never
                                          // changes the bytes.
  uint64_t memoryLimit = 0;               // bytes the encoder's estimated memory must stay within (the thread count
                                          // is lowered to fit); 0: a share of the physical memory
  bool quiet = false;                     // no progress line, no notice
  std::FILE* progress = nullptr;          // where the progress line is drawn while encoding; nullptr: nowhere
  std::FILE* notices = nullptr;           // where a lowered thread count is told; nullptr: nowhere
  const char* noticePrefix = "lfpack: ";  // the command's name, as its other messages begin
  // Tests only: the encoder's blocks (see lfencoder::EncoderOptions::layout); empty, the regular layout.
  std::vector<lfencoder::Block> layout = {};
};

}  // namespace lfpack
