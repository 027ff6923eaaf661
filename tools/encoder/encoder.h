// The package's data stream encoder: the decoded bytes of all entries, read piecewise, cut into blocks and
// encoded on worker threads with the LZMA SDK's LZMA2 encoder (Lzma2Enc) into one LZMA2 stream. Inputs up
// to kSolidLimit are one block; above it each block's encoder is primed with the tail of the input before
// it, so a block starts with a state reset and new properties but keeps the dictionary. Every block's match
// finder runs in a second thread when more than one thread is allowed (MatchFinderThreads). Where the blocks
// start depends only on the input size and the options, and each block's bytes only on its input, its
// priming bytes and the options (not on the match finder's threads): the stream is the same bytes for any
// number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/encoder/block_layout.h"

namespace lfencoder {

// The encoder's levels, as 7-Zip's -mx: 0 to kMaxPreset, kDefaultPreset when none is asked for.
inline constexpr uint32_t kMaxPreset = 9;
inline constexpr uint32_t kDefaultPreset = 6;
// The dictionary property packages get when none is asked for: 22, an 8 MiB dictionary.
inline constexpr uint8_t kDefaultDictProp = 22;

struct EncoderOptions {
  uint32_t preset = kDefaultPreset;     // the encoder's level 0 to kMaxPreset (see LevelProps)
  bool extreme = false;                 // the level's slowest, tightest search (see LevelProps)
  uint8_t dictProp = kDefaultDictProp;  // the package header's dictionary property (0-40): the decoder's dictionary
  unsigned threads = 1;                 // blocks encoded at a time, 1 to kMaxThreads (block_layout.h), each with its
                                        // match finder in a second thread from 2 on; never changes the output
  // Where the blocks start and how much of the input before each one primes it. Empty: the regular
  // layout for the input size (RegularLayout); tests choose small blocks here.
  std::vector<Block> layout;
};

// Fills exactly `size` bytes at `buffer` with the next bytes of the input; false (with `error`) when it
// cannot. Called on the thread that called EncodeStream.
using InputReader = std::function<bool(uint8_t* buffer, size_t size, std::string& error)>;
// Takes the next bytes of the stream; false (with `error`) when they cannot be written. Called on the
// thread that called EncodeStream, in stream order.
using OutputWriter = std::function<bool(const uint8_t* data, size_t size, std::string& error)>;
// Input bytes encoded so far, out of the input size. Called on the thread that called EncodeStream, a few
// times a second while the workers run, and once with the input size at the end.
using ProgressReporter = std::function<void(uint64_t encoded, uint64_t total)>;

// Encodes `inputSize` bytes from `read` into one raw LZMA2 stream (ending with 0x00) given to `write`, as
// PlanEncoding plans it: at most BlocksInFlight blocks are held in memory at a time. False, with the reason in `error`,
// when an option is out of range, the layout does not cover the input, the encoder fails, or reading or writing fails.
bool EncodeStream(uint64_t inputSize, const InputReader& read, const OutputWriter& write, const EncoderOptions& options,
                  const ProgressReporter& progress, std::string& error);

// The same for bytes in memory, the stream appended to `out`.
bool EncodeBuffer(const uint8_t* data, size_t size, const EncoderOptions& options, std::vector<uint8_t>& out,
                  std::string& error);

// The number of threads used when none is asked for: the processors the system reports, at least 1.
unsigned DefaultThreadCount();

}  // namespace lfencoder
