#include "tools/lfpack/encode_entries.h"

#include <lzma.h>

#include <algorithm>
#include <fstream>

#include "lzma2/dict_prop.h"

namespace lfpack {

namespace {

constexpr size_t kPieceSize = 1 << 20;
// liblzma's encoder takes dictionaries up to 1.5 GiB.
constexpr uint64_t kEncoderMaxDict = (uint64_t{1} << 30) + (uint64_t{1} << 29);

// liblzma's raw LZMA2 encoder, fed in pieces; every produced byte goes to a sink.
class Encoder {
 public:
  Encoder() = default;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder() { lzma_end(&stream_); }

  // `inputSize` bounds the dictionary the encoder really uses: a dictionary larger than the whole input
  // gains nothing, and the decoder's dictionary (from the header) is never smaller than it.
  bool Init(const PackOptions& options, uint64_t inputSize, std::string& error) {
    if (options.preset > 9) {
      error = "preset must be 0 to 9";
      return false;
    }
    if (options.dictProp > kLzma2MaxDictProp) {
      error = "dictionary property must be 0 to 40";
      return false;
    }
    const uint32_t preset = options.preset | (options.extreme ? LZMA_PRESET_EXTREME : 0u);
    if (lzma_lzma_preset(&lzma_, preset)) {
      error = "liblzma does not know the preset";
      return false;
    }
    uint64_t dict = std::min<uint64_t>(Lzma2Dec_DictSize(options.dictProp), kEncoderMaxDict);
    dict = std::min(dict, std::max<uint64_t>(inputSize, LZMA_DICT_SIZE_MIN));
    lzma_.dict_size = static_cast<uint32_t>(dict);
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &lzma_}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_encoder(&stream_, filters) != LZMA_OK) {
      error = "liblzma cannot set up the LZMA2 encoder";
      return false;
    }
    return true;
  }

  bool Feed(const uint8_t* data, size_t size, const ByteSink& sink, std::string& error) {
    return Code(data, size, LZMA_RUN, sink, error);
  }

  bool Finish(const ByteSink& sink, std::string& error) { return Code(nullptr, 0, LZMA_FINISH, sink, error); }

 private:
  bool Code(const uint8_t* data, size_t size, lzma_action action, const ByteSink& sink, std::string& error) {
    stream_.next_in = data;
    stream_.avail_in = size;
    for (;;) {
      stream_.next_out = buffer_;
      stream_.avail_out = sizeof(buffer_);
      const lzma_ret ret = lzma_code(&stream_, action);
      const size_t produced = sizeof(buffer_) - stream_.avail_out;
      if (produced > 0 && !sink(buffer_, produced)) {
        error = "cannot write the compressed data";
        return false;
      }
      if (ret == LZMA_STREAM_END) {
        return true;
      }
      if (ret != LZMA_OK) {
        error = "liblzma failed to encode (code " + std::to_string(static_cast<int>(ret)) + ")";
        return false;
      }
      if (action == LZMA_RUN && stream_.avail_in == 0) {
        return true;
      }
    }
  }

  lzma_stream stream_ = LZMA_STREAM_INIT;
  lzma_options_lzma lzma_{};
  uint8_t buffer_[1 << 16];
};

// Feeds the file of `entry` in pieces; refuses a file that no longer holds `entry.size` bytes.
bool FeedFile(const EntrySource& entry, Encoder& encoder, std::vector<uint8_t>& piece, const ByteSink& sink,
              std::string& error) {
  std::ifstream in(entry.file, std::ios::binary);
  if (!in) {
    error = "cannot open " + entry.name;
    return false;
  }
  uint64_t read = 0;
  while (read <= entry.size) {
    in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    const size_t n = static_cast<size_t>(in.gcount());
    if (n == 0) {
      break;
    }
    read += n;
    if (read <= entry.size && !encoder.Feed(piece.data(), n, sink, error)) {
      return false;
    }
  }
  if (in.bad()) {
    error = "cannot read " + entry.name;
    return false;
  }
  if (read != entry.size) {
    error = "file changed while being packed: " + entry.name;
    return false;
  }
  return true;
}

}  // namespace

bool EncodeEntries(const std::vector<EntrySource>& entries, const PackOptions& options, const ByteSink& sink,
                   std::string& error) {
  uint64_t total = 0;
  for (const EntrySource& entry : entries) {
    total += entry.size;
  }
  Encoder encoder;
  if (!encoder.Init(options, total, error)) {
    return false;
  }
  std::vector<uint8_t> piece;
  for (const EntrySource& entry : entries) {
    if (entry.content != nullptr) {
      if (!encoder.Feed(entry.content->data(), entry.content->size(), sink, error)) {
        return false;
      }
      continue;
    }
    piece.resize(kPieceSize);
    if (!FeedFile(entry, encoder, piece, sink, error)) {
      return false;
    }
  }
  return encoder.Finish(sink, error);
}

}  // namespace lfpack
