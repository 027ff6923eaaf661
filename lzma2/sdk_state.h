// The chunk decoder's changes to the SDK's decoder state (CLzmaDec) beyond the calls LzmaDec.h offers.
//
// LzmaDec.h starts a whole stream (LzmaDec_Init) and leaves the ring dictionary (dic, dicPos,
// dicBufSize) to the caller, but LZMA2 also needs, between and inside chunks: a fresh range decoder
// with the dictionary kept, the dictionary forgotten without moving the write position, new lc/lp/pb
// over the tables already allocated, and the count of bytes that an uncompressed chunk put into the
// dictionary. The SDK's header declares no call for these, so ApplyLzmaStateChange is the one place
// that writes those fields, as the SDK release the build compiles (26.02) lays them out and reads them:
// there remainLen also says what the next LzmaDec_DecodeToDic must start (kLzmaRemainNewRangeDecoder,
// kLzmaRemainNewState), as LzmaDec.c's own LzmaDec_InitDicAndState sets it.
// tests/test_lzma2_chunk_decoder.cpp pins that layout and holds each restart against
// LzmaDec_InitDicAndState, so another SDK version fails there before it can decode wrongly.
#pragma once

#include <LzmaDec.h>

// remainLen values above LzmaDec.c's kMatchSpecLenStart (2 + 8 * 2 + 256, which means "end marker
// read"): the range decoder starts afresh from the next five input bytes, and with the second value the
// probabilities, reps and state start afresh too.
inline constexpr UInt32 kLzmaRemainNewRangeDecoder = 274 + 1;
inline constexpr UInt32 kLzmaRemainNewState = 274 + 2;

struct LzmaStateChange {
  bool newProps = false;  // lc, lp and pb below replace the current ones
  unsigned lc = 0;
  unsigned lp = 0;
  unsigned pb = 0;
  bool forgetDictionary = false;  // no match may reach back before this point
  bool newState = false;          // probabilities and coder state start afresh at the next LZMA byte
                                  // (the SDK does that only with a fresh range decoder: it implies one)
  bool newRangeDecoder = false;   // an LZMA chunk begins: a fresh range decoder, nothing pending
  UInt32 uncompressed = 0;        // bytes an uncompressed chunk has just put into the dictionary
};

// Applies `change` to `d`; `dictSize` is the stream's dictionary size, which the count of uncompressed
// bytes needs (a match may reach the whole dictionary once that many bytes have been written).
void ApplyLzmaStateChange(CLzmaDec& d, const LzmaStateChange& change, UInt32 dictSize);
