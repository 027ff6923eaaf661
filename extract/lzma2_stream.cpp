#include "extract/lzma2_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void* AllocBytes(ISzAllocPtr, size_t size) { return std::malloc(size); }
void FreeBytes(ISzAllocPtr, void* address) { std::free(address); }

ISzAlloc g_alloc = {AllocBytes, FreeBytes};

}  // namespace

Lzma2Stream::~Lzma2Stream() {
  if (decoder) {
    Lzma2Dec_Free(decoder.get(), &g_alloc);
    decoder.reset();
  }
}

bool Lzma2Stream::Init(uint8_t dictProp) {
  if (decoder) {
    Lzma2Dec_Free(decoder.get(), &g_alloc);
    decoder.reset();
  }
  decoder.reset(new (std::nothrow) CLzma2Dec);
  if (!decoder) {
    lastFault = Lzma2Fault::kNoMemory;
    return false;
  }
  Lzma2Dec_Construct(decoder.get());
  if (Lzma2Dec_Allocate(decoder.get(), dictProp, &g_alloc) != SZ_OK) {
    lastFault = Lzma2Fault::kBadDictProp;
    failed = true;
    return false;
  }
  Lzma2Dec_Init(decoder.get());
  outputBlock.assign(kLzma2OutputBlockSize, 0);
  return true;
}

bool Lzma2Stream::Feed(const uint8_t* data, size_t size, const DecodedBlockSink& sink) {
  if (!decoder || failed) return false;
  if (size == 0) return true;
  CLzmaDec& dec = decoder->decoder;
  for (;;) {
    // One pass: decode until the block is full, the decoder stops producing, or it fails.
    size_t blockPos = 0;
    size_t space = kLzma2OutputBlockSize;
    size_t passConsumed = 0;
    size_t passProduced = 0;
    const uint8_t* input = data;
    size_t inputLeft = size;
    for (;;) {
      // The dictionary is a ring: everything before the wrap has been copied out already.
      if (dec.dicPos == dec.dicBufSize) dec.dicPos = 0;
      const SizeT oldPos = dec.dicPos;
      const SizeT limit = oldPos + std::min<SizeT>(dec.dicBufSize - oldPos, space);
      SizeT consumed = inputLeft;
      ELzmaStatus status;
      const SRes res = Lzma2Dec_DecodeToDic(decoder.get(), limit, input, &consumed, LZMA_FINISH_ANY, &status);
      const size_t produced = dec.dicPos - oldPos;
      std::memcpy(outputBlock.data() + blockPos, dec.dic + oldPos, produced);
      if (res != SZ_OK) {
        lastFault = res == SZ_ERROR_DATA ? Lzma2Fault::kDamaged : Lzma2Fault::kFailed;
        failed = true;
        return false;
      }
      passConsumed += consumed;
      passProduced += produced;
      if (produced == 0 || produced == space) break;
      space -= produced;
      input += consumed;
      inputLeft -= consumed;
      blockPos += produced;
    }
    if (passProduced > 0 && sink) {
      if (!sink(outputBlock.data(), passProduced)) {
        lastFault = Lzma2Fault::kSinkRefused;
        failed = true;
        return false;
      }
    }
    if (passConsumed == 0 && passProduced == 0) return true;
    data += passConsumed;
    size -= passConsumed;
    // A pass that filled the block may have left decoded bytes behind even when the whole piece is
    // consumed (the rest of a match cut at the block's end, when no further input follows it, as in a
    // stream without end marker): the next pass delivers them.
    if (size == 0 && passProduced < kLzma2OutputBlockSize) return true;
  }
}
