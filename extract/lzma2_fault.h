// Why the LZMA2 stream (extract/lzma2_stream.h) refused, in a header of its own: the tables that word it,
// the stub's (extract/fault_text.h) and the tools' (tools/package_check/package_texts.h), need no decoder.
#pragma once

#include <cstdint>

enum class Lzma2Fault : uint8_t {
  kNone,         // nothing refused
  kNoMemory,     // the decoder's state could not be allocated
  kBadDictProp,  // the dictionary property byte is not LZMA2's (or its dictionary cannot be allocated)
  kDamaged,      // the data is not a valid LZMA2 stream
  kFailed,       // the decoder failed otherwise
  kSinkRefused,  // the sink refused a block
};
inline constexpr Lzma2Fault kLastLzma2Fault = Lzma2Fault::kSinkRefused;
