#include "tools/encoder/block_encoder.h"

// The SDK's Precomp.h must come before Alloc.h: it turns on large pages for the match finder's tables
// (without them encoding is 15-20 % slower).
#include "Precomp.h"
// Precomp.h first (see above).
#include "Alloc.h"
#include "LzFind.h"
#include "Lzma2Enc.h"

#include <memory>
#include <mutex>
#include <new>

#include "tools/encoder/memory_estimate.h"

namespace lfencoder {

namespace {

constexpr int kFastBytesMax = 273;

// Appends the encoder's output to a vector; an allocation failure becomes a write error of the SDK.
struct VectorOut {
  ISeqOutStream vt;
  std::vector<uint8_t>* out;
};

size_t WriteToVector(ISeqOutStreamPtr stream, const void* data, size_t size) {
  const VectorOut* self = reinterpret_cast<const VectorOut*>(stream);
  try {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    self->out->insert(self->out->end(), bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return size;
}

// Counts the block's input bytes into the shared progress count.
struct ProgressCount {
  ICompressProgress vt;
  std::atomic<uint64_t>* encoded;
  uint64_t reported;
};

SRes ReportProgress(ICompressProgressPtr progress, UInt64 inSize, UInt64) {
  ProgressCount* self = const_cast<ProgressCount*>(reinterpret_cast<const ProgressCount*>(progress));
  if (inSize > self->reported) {
    self->encoded->fetch_add(inSize - self->reported, std::memory_order_relaxed);
    self->reported = inSize;
  }
  return SZ_OK;
}

struct EncoderDeleter {
  void operator()(CLzma2Enc* encoder) const { Lzma2Enc_Destroy(encoder); }
};

std::string SdkError(SRes res) {
  switch (res) {
    case SZ_ERROR_MEM:
      return "out of memory";
    case SZ_ERROR_PARAM:
      return "the LZMA2 encoder refused its settings";
    case SZ_ERROR_WRITE:
      return "out of memory";
    case SZ_ERROR_THREAD:
      return "cannot start the match finder's thread";
    default:
      return "the LZMA2 encoder failed (code " + std::to_string(res) + ")";
  }
}

}  // namespace

InputBuffer::~InputBuffer() { BigFree(data_); }

bool InputBuffer::Allocate(size_t size) {
  BigFree(data_);
  data_ = nullptr;
  size_ = 0;
  if (size == 0) {
    return true;
  }
  data_ = static_cast<uint8_t*>(BigAlloc(size));
  if (data_ == nullptr) {
    return false;
  }
  size_ = size;
  return true;
}

uint64_t InputBufferBytes(uint64_t size) {
  constexpr uint64_t kHugePage = uint64_t{2} << 20;
  return (size + kHugePage - 1) / kHugePage * kHugePage;
}

EncoderProps LevelProps(uint32_t level, bool extreme) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = static_cast<int>(level);
  if (extreme) {
    props.algo = 1;
    props.fb = kFastBytesMax;
  }
  LzmaEncProps_Normalize(&props);
  return EncoderProps{props.algo, props.fb, props.btMode, props.mc};
}

void BlockEncoder::UseAllocators(const ISzAlloc* alloc, const ISzAlloc* allocBig) {
  alloc_ = alloc;
  allocBig_ = allocBig;
}

bool BlockEncoder::Encode(const uint8_t* data, size_t size, size_t primeSize, const BlockSettings& settings,
                          std::vector<uint8_t>& out, std::atomic<uint64_t>& encoded, std::string& error) {
  static std::once_flag prepared;
  std::call_once(prepared, [] { LzFindPrepare(); });

  const EncoderProps level = LevelProps(settings.level, settings.extreme);
  CLzma2EncProps props;
  Lzma2EncProps_Init(&props);
  props.lzmaProps.level = static_cast<int>(settings.level);
  props.lzmaProps.dictSize = settings.dictSize;
  props.lzmaProps.algo = level.algo;
  props.lzmaProps.fb = level.fastBytes;
  props.lzmaProps.btMode = level.binaryTree;
  props.lzmaProps.mc = level.cutValue;
  props.lzmaProps.reduceSize = uint64_t{primeSize} + size;
  props.lzmaProps.numThreads = static_cast<int>(settings.matchFinderThreads);
  props.blockSize = LZMA2_ENC_PROPS_BLOCK_SIZE_SOLID;
  props.numBlockThreads_Max = 1;
  props.numTotalThreads = static_cast<int>(settings.matchFinderThreads);
  props.primeSize = static_cast<UInt32>(primeSize);

  std::unique_ptr<CLzma2Enc, EncoderDeleter> encoder(
      Lzma2Enc_Create(alloc_ != nullptr ? alloc_ : &g_AlignedAlloc, allocBig_ != nullptr ? allocBig_ : &g_BigAlloc));
  if (!encoder) {
    error = "out of memory";
    return false;
  }
  SRes res = Lzma2Enc_SetProps(encoder.get(), &props);
  if (res != SZ_OK) {
    error = SdkError(res);
    return false;
  }
  Lzma2Enc_SetDataSize(encoder.get(), size);
  // The output's room for a block that does not compress, taken at once: the buffer never grows (which
  // would hold the old and the new buffer at a time), and pages it does not fill are never touched.
  out.clear();
  out.reserve(static_cast<size_t>(BlockOutputBufferBound(size)));
  VectorOut sink{{WriteToVector}, &out};
  ProgressCount progress{{ReportProgress}, &encoded, 0};
  res = Lzma2Enc_Encode2(encoder.get(), &sink.vt, nullptr, nullptr, nullptr, data, size, &progress.vt);
  if (res != SZ_OK) {
    error = SdkError(res);
    return false;
  }
  if (progress.reported < size) {
    encoded.fetch_add(size - progress.reported, std::memory_order_relaxed);
  }
  if (out.empty() || out.back() != 0x00) {
    error = "the LZMA2 block does not end with the end-of-stream byte";
    return false;
  }
  out.pop_back();
  return true;
}

}  // namespace lfencoder
