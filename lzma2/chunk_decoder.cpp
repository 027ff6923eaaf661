#include "lzma2/chunk_decoder.h"

#include <cstring>

#include "lzma2/sdk_state.h"

namespace {

// Largest literal context the probability tables are sized for: lc + lp <= 4.
constexpr unsigned kMaxLcPlusLp = 4;
// A properties byte is (pb * 5 + lp) * 9 + lc with pb <= 4: values below 225.
constexpr unsigned kPropsLimit = 9 * 5 * 5;

bool IsLzmaChunk(Byte control) { return control >= 0x80; }
unsigned ResetField(Byte control) { return (control >> 5) & 3u; }

// Called once the header of a chunk is complete: applies its resets and enters its data.
void StartChunkData(CLzma2Dec* p) {
  LzmaStateChange change;
  if (!IsLzmaChunk(p->control)) {
    if (p->control == 1) {
      change.forgetDictionary = true;
      p->needProps = true;
    }
    ApplyLzmaStateChange(p->decoder, change, p->dictSize);
    p->needDicReset = false;
    p->phase = kLzma2Copy;
    return;
  }
  const unsigned reset = ResetField(p->control);
  if (reset == 3) {
    change.forgetDictionary = true;
    p->needDicReset = false;
  }
  if (reset >= 2) p->needProps = false;
  change.newState = reset >= 1;
  // Every LZMA chunk starts a fresh range decoder (five bytes, the first of them zero).
  change.newRangeDecoder = true;
  ApplyLzmaStateChange(p->decoder, change, p->dictSize);
  p->phase = kLzma2Lzma;
}

// Takes one header byte. Returns false on a data error.
bool ReadHeaderByte(CLzma2Dec* p, Byte b) {
  switch (p->phase) {
    case kLzma2Control:
      if (b == 0) {
        p->phase = kLzma2Finished;
        return true;
      }
      if (b >= 0x03 && b <= 0x7F) return false;
      if (IsLzmaChunk(b)) {
        const unsigned reset = ResetField(b);
        if (p->needDicReset && reset != 3) return false;
        if (p->needProps && reset < 2) return false;
        p->unpackSize = UInt32(b & 0x1F) << 16;
      } else {
        if (p->needDicReset && b != 1) return false;
        p->unpackSize = 0;
      }
      p->control = b;
      p->phase = kLzma2Unpack1;
      return true;
    case kLzma2Unpack1:
      p->unpackSize |= UInt32(b) << 8;
      p->phase = kLzma2Unpack0;
      return true;
    case kLzma2Unpack0:
      p->unpackSize = (p->unpackSize | b) + 1;
      if (IsLzmaChunk(p->control)) {
        p->phase = kLzma2Pack1;
      } else {
        StartChunkData(p);
      }
      return true;
    case kLzma2Pack1:
      p->packSize = UInt32(b) << 8;
      p->phase = kLzma2Pack0;
      return true;
    case kLzma2Pack0:
      p->packSize = (p->packSize | b) + 1;
      if (ResetField(p->control) >= 2) {
        p->phase = kLzma2Props;
      } else {
        StartChunkData(p);
      }
      return true;
    case kLzma2Props: {
      if (b >= kPropsLimit) return false;
      const unsigned lc = b % 9u;
      const unsigned rest = b / 9u;
      const unsigned lp = rest % 5u;
      const unsigned pb = rest / 5u;
      if (lc + lp > kMaxLcPlusLp) return false;
      LzmaStateChange change;
      change.newProps = true;
      change.lc = lc;
      change.lp = lp;
      change.pb = pb;
      ApplyLzmaStateChange(p->decoder, change, p->dictSize);
      StartChunkData(p);
      return true;
    }
    default:
      return false;
  }
}

// Uncompressed bytes enter the dictionary like decoded ones: they count for the position contexts and
// for the distance a match may reach back.
void CopyUncompressed(CLzma2Dec* p, const Byte* src, SizeT size) {
  CLzmaDec& d = p->decoder;
  std::memcpy(d.dic + d.dicPos, src, size);
  d.dicPos += size;
  LzmaStateChange change;
  change.uncompressed = UInt32(size);
  ApplyLzmaStateChange(d, change, p->dictSize);
  p->unpackSize -= UInt32(size);
}

SRes Fail(CLzma2Dec* p, ELzmaStatus* status) {
  p->phase = kLzma2Error;
  *status = LZMA_STATUS_NOT_SPECIFIED;
  return SZ_ERROR_DATA;
}

}  // namespace

void ApplyLzmaStateChange(CLzmaDec& d, const LzmaStateChange& change, UInt32 dictSize) {
  if (change.newProps) {
    d.prop.lc = Byte(change.lc);
    d.prop.lp = Byte(change.lp);
    d.prop.pb = Byte(change.pb);
  }
  if (change.forgetDictionary) {
    d.processedPos = 0;
    d.checkDicSize = 0;
  }
  if (change.newRangeDecoder || change.newState) {
    d.remainLen = change.newState ? kLzmaRemainNewState : kLzmaRemainNewRangeDecoder;
    d.tempBufSize = 0;
  }
  if (change.uncompressed != 0) {
    if (d.checkDicSize == 0 && dictSize - d.processedPos <= change.uncompressed) d.checkDicSize = dictSize;
    d.processedPos += change.uncompressed;
  }
}

void Lzma2Dec_Construct(CLzma2Dec* p) {
  std::memset(p, 0, sizeof(*p));
  LzmaDec_Construct(&p->decoder);
  p->phase = kLzma2Error;
}

SRes Lzma2Dec_Allocate(CLzma2Dec* p, Byte prop, ISzAlloc* alloc) {
  if (prop > kLzma2MaxDictProp) return SZ_ERROR_UNSUPPORTED;
  const UInt32 dictSize = Lzma2Dec_DictSize(prop);
  // LZMA properties as the SDK reads them: lc = 4 (the largest table), then the dictionary size.
  const Byte props[LZMA_PROPS_SIZE] = {Byte(kMaxLcPlusLp), Byte(dictSize), Byte(dictSize >> 8), Byte(dictSize >> 16),
                                       Byte(dictSize >> 24)};
  const SRes res = LzmaDec_AllocateProbs(&p->decoder, props, LZMA_PROPS_SIZE, alloc);
  if (res != SZ_OK) return res;
  CLzmaDec& d = p->decoder;
  if (d.dic == nullptr || d.dicBufSize != dictSize) {
    alloc->Free(alloc, d.dic);
    d.dicBufSize = 0;
    d.dic = static_cast<Byte*>(alloc->Alloc(alloc, dictSize));
    if (d.dic == nullptr) {
      LzmaDec_FreeProbs(&d, alloc);
      return SZ_ERROR_MEM;
    }
    d.dicBufSize = dictSize;
  }
  p->dictSize = dictSize;
  return SZ_OK;
}

void Lzma2Dec_Init(CLzma2Dec* p) {
  LzmaDec_Init(&p->decoder);
  p->unpackSize = 0;
  p->packSize = 0;
  p->control = 0;
  p->needDicReset = true;
  p->needProps = true;
  p->phase = kLzma2Control;
}

SRes Lzma2Dec_DecodeToDic(CLzma2Dec* p, SizeT dicLimit, const Byte* src, SizeT* srcLen, ELzmaFinishMode finishMode,
                          ELzmaStatus* status) {
  SizeT inSize = *srcLen;
  *srcLen = 0;
  *status = LZMA_STATUS_NOT_SPECIFIED;
  CLzmaDec& d = p->decoder;

  while (p->phase != kLzma2Finished) {
    if (p->phase == kLzma2Error) return SZ_ERROR_DATA;

    if (p->phase != kLzma2Copy && p->phase != kLzma2Lzma) {
      if (inSize == 0) {
        *status = LZMA_STATUS_NEEDS_MORE_INPUT;
        return SZ_OK;
      }
      const Byte b = *src++;
      --inSize;
      ++*srcLen;
      if (!ReadHeaderByte(p, b)) return Fail(p, status);
      continue;
    }

    if (d.dicPos >= dicLimit) {
      *status = LZMA_STATUS_NOT_FINISHED;
      return finishMode == LZMA_FINISH_END ? SZ_ERROR_DATA : SZ_OK;
    }
    SizeT outCur = dicLimit - d.dicPos;
    if (outCur > p->unpackSize) outCur = p->unpackSize;

    if (p->phase == kLzma2Copy) {
      if (inSize == 0) {
        *status = LZMA_STATUS_NEEDS_MORE_INPUT;
        return SZ_OK;
      }
      const SizeT n = inSize < outCur ? inSize : outCur;
      CopyUncompressed(p, src, n);
      src += n;
      inSize -= n;
      *srcLen += n;
      if (p->unpackSize == 0) p->phase = kLzma2Control;
      continue;
    }

    // LZMA data: the SDK sees no byte beyond this chunk and produces no byte beyond it.
    SizeT inCur = inSize < p->packSize ? inSize : p->packSize;
    // The range decoder's first byte must be 0: the SDK judges it on arrival, so a damaged chunk is
    // refused even when the stream is cut right after that byte.
    const SizeT oldPos = d.dicPos;
    ELzmaStatus lzmaStatus;
    const SRes res = LzmaDec_DecodeToDic(&d, oldPos + outCur, src, &inCur, LZMA_FINISH_ANY, &lzmaStatus);
    const SizeT produced = d.dicPos - oldPos;
    src += inCur;
    inSize -= inCur;
    *srcLen += inCur;
    p->packSize -= UInt32(inCur);
    p->unpackSize -= UInt32(produced);
    if (res != SZ_OK) return Fail(p, status);
    // An end marker is not allowed inside a chunk.
    if (lzmaStatus == LZMA_STATUS_FINISHED_WITH_MARK) return Fail(p, status);
    if (p->unpackSize == 0) {
      // The chunk is complete: its packed bytes must be used up exactly, no match may run past its
      // end, and the range decoder must have ended cleanly.
      if (p->packSize != 0 || d.remainLen != 0 || d.code != 0) return Fail(p, status);
      p->phase = kLzma2Control;
      continue;
    }
    if (produced == 0 && inCur == 0) {
      // No progress although output space is left: either the chunk's data is exhausted before its
      // unpacked size was reached, or the caller has to bring more input.
      if (p->packSize == 0) return Fail(p, status);
      *status = LZMA_STATUS_NEEDS_MORE_INPUT;
      return SZ_OK;
    }
  }
  *status = LZMA_STATUS_FINISHED_WITH_MARK;
  return SZ_OK;
}

void Lzma2Dec_Free(CLzma2Dec* p, ISzAlloc* alloc) {
  LzmaDec_Free(&p->decoder, alloc);
  p->decoder.dicBufSize = 0;
}
