// The LZMA2 chunk decoder: LZMA2 over the LZMA SDK's CLzmaDec, with the SDK's Lzma2Dec_* interface.
// It decodes into its own ring dictionary and knows nothing of files or packages; the extractor feeds
// it through Lzma2Stream (extract/lzma2_stream.h), which copies the decoded bytes out in blocks.
//
// The chunk layer (control bytes, chunk sizes, properties, resets, uncompressed chunks) is ours; the
// LZMA symbols inside a chunk are decoded by LzmaDec_DecodeToDic. The caller owns the ring dictionary
// protocol: it decodes into decoder.dic up to a limit of its choosing, reads the bytes between the old
// and the new decoder.dicPos, and sets decoder.dicPos back to 0 once it reaches decoder.dicBufSize.
// Decoding may stop and resume at any byte of the input.
#pragma once

#include <LzmaDec.h>

#include "lzma2/dict_prop.h"

// Where the chunk parser stands between two calls.
enum Lzma2Phase : unsigned {
  kLzma2Control,   // next byte is a control byte
  kLzma2Unpack1,   // next byte: bits 15..8 of (unpacked size - 1)
  kLzma2Unpack0,   // next byte: bits 7..0 of (unpacked size - 1)
  kLzma2Pack1,     // next byte: bits 15..8 of (packed size - 1)
  kLzma2Pack0,     // next byte: bits 7..0 of (packed size - 1)
  kLzma2Props,     // next byte: lc/lp/pb properties
  kLzma2Copy,      // inside the data of an uncompressed chunk
  kLzma2Lzma,      // inside the data of an LZMA chunk
  kLzma2Finished,  // end marker read: nothing more is consumed
  kLzma2Error      // a data error was found: every later call fails
};

struct CLzma2Dec {
  CLzmaDec decoder;   // dic, dicPos, dicBufSize are the caller's ring dictionary
  UInt32 dictSize;    // dictionary size named by the property byte
  UInt32 unpackSize;  // bytes of the current chunk still to be produced
  UInt32 packSize;    // LZMA data bytes of the current chunk still to be consumed
  unsigned phase;     // Lzma2Phase
  Byte control;       // control byte of the current chunk
  bool needDicReset;  // no chunk has reset the dictionary yet
  bool needProps;     // the next LZMA chunk must bring a properties byte
};

// Leaves the decoder without tables or dictionary, ready for Lzma2Dec_Allocate and safe for Lzma2Dec_Free.
void Lzma2Dec_Construct(CLzma2Dec* p);

// Allocates the probability tables (large enough for any lc + lp <= 4) and a dictionary buffer of
// exactly the dictionary size (kept when it already has that size).
// SZ_ERROR_UNSUPPORTED for a property above 40, SZ_ERROR_MEM when memory cannot be had.
SRes Lzma2Dec_Allocate(CLzma2Dec* p, Byte prop, ISzAlloc* alloc);

// Starts a new stream: write position 0, the first chunk must reset the dictionary.
void Lzma2Dec_Init(CLzma2Dec* p);

// Decodes from src (*srcLen bytes) into decoder.dic, up to dicLimit (at most decoder.dicBufSize).
// On return *srcLen holds the bytes consumed. SZ_OK with *status:
//   LZMA_STATUS_FINISHED_WITH_MARK  the end marker was read (later calls consume nothing),
//   LZMA_STATUS_NOT_FINISHED        dicLimit was reached,
//   LZMA_STATUS_NEEDS_MORE_INPUT    the input was used up.
// SZ_ERROR_DATA for a damaged stream. With LZMA_FINISH_END, reaching dicLimit inside a chunk is a
// data error too.
SRes Lzma2Dec_DecodeToDic(CLzma2Dec* p, SizeT dicLimit, const Byte* src, SizeT* srcLen, ELzmaFinishMode finishMode,
                          ELzmaStatus* status);

// Releases the tables and the dictionary buffer (not the CLzma2Dec itself).
void Lzma2Dec_Free(CLzma2Dec* p, ISzAlloc* alloc);
