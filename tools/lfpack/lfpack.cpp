/*
 * Writes packages and prints their contents. A package is a fixed header, an index of records with
 * paths, and one raw LZMA2 stream holding the contents of the entries back to back in index order.
 * Both builders first make a plan of paths and sizes, turn it into header and index through
 * StartPackage, feed the contents to one Encoder in the same order, call Finish, and only then
 * fill in packedSize. Listing reads no further than the index and decodes nothing. RunCommandLine
 * maps arguments to these functions and their results to exit codes.
 */
#include "tools/lfpack/lfpack.h"

#include <lzma.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "lzma2/dict_prop.h"
#include "package/format.h"
#include "package/index.h"
#include "tools/lfpack/setup.h"

namespace lfpack {

namespace {

using Bytes = std::vector<uint8_t>;
using Sink = std::function<bool(const uint8_t* data, size_t size)>;

// Unit for reading source files and the index: 1 MiB, so memory use does not grow with the size of
// a packed file.
constexpr size_t kPieceSize = 1 << 20;
// liblzma's encoder takes dictionaries up to 1.5 GiB.
constexpr uint64_t kEncoderMaxDict = (uint64_t{1} << 30) + (uint64_t{1} << 29);

// liblzma's raw LZMA2 encoder, fed in pieces; every produced byte goes to a sink.
class Encoder {
 public:
  Encoder() = default;
  // `stream_` owns memory inside liblzma that the destructor frees; a copy would free it a second
  // time.
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  // Also right when Init failed or never ran: lzma_end accepts a stream that holds only
  // LZMA_STREAM_INIT.
  ~Encoder() { lzma_end(&stream_); }

  // `inputSize` bounds the dictionary the encoder really uses: a dictionary larger than the whole input
  // gains nothing, and the decoder's dictionary (from the header) is never smaller than it.
  bool Init(const PackOptions& options, uint64_t inputSize, std::string& error) {
    // Must come before the preset is combined with LZMA_PRESET_EXTREME, because larger values
    // would run into liblzma's flag bits.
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
    // With a property that means 64 MiB, 10 MiB of input gets a 10 MiB dictionary and 200 MiB of
    // input gets 64 MiB. Empty input is raised to LZMA_DICT_SIZE_MIN, below which liblzma refuses
    // to start. The cap of 1.5 GiB above makes the cast to 32 bits lossless.
    dict = std::min(dict, std::max<uint64_t>(inputSize, LZMA_DICT_SIZE_MIN));
    lzma_.dict_size = static_cast<uint32_t>(dict);
    // The LZMA_VLI_UNKNOWN entry ends the filter chain. A raw stream carries no dictionary size,
    // which is why the package header has to store the property.
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &lzma_}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_encoder(&stream_, filters) != LZMA_OK) {
      error = "liblzma cannot set up the LZMA2 encoder";
      return false;
    }
    return true;
  }

  // True means the input was taken, not that its output has reached the sink: liblzma may hold
  // data back until Finish. The same sink has to serve all calls of one stream.
  bool Feed(const uint8_t* data, size_t size, const Sink& sink, std::string& error) {
    return Code(data, size, LZMA_RUN, sink, error);
  }

  // To be called once, after the last Feed; without it the stream lacks its tail and end marker.
  bool Finish(const Sink& sink, std::string& error) { return Code(nullptr, 0, LZMA_FINISH, sink, error); }

 private:
  bool Code(const uint8_t* data, size_t size, lzma_action action, const Sink& sink, std::string& error) {
    stream_.next_in = data;
    stream_.avail_in = size;
    for (;;) {
      // The whole buffer is offered again each round, so the difference below is exactly what this
      // round produced.
      stream_.next_out = buffer_;
      stream_.avail_out = sizeof(buffer_);
      const lzma_ret ret = lzma_code(&stream_, action);
      const size_t produced = sizeof(buffer_) - stream_.avail_out;
      // Delivered before `ret` is looked at, because the call that returns LZMA_STREAM_END can
      // still have produced the last bytes.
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
      // LZMA_RUN is done once the input is used up. LZMA_FINISH has no input left from the start,
      // so it must keep looping until LZMA_STREAM_END.
      if (action == LZMA_RUN && stream_.avail_in == 0) {
        return true;
      }
    }
  }

  lzma_stream stream_ = LZMA_STREAM_INIT;
  lzma_options_lzma lzma_{};
  uint8_t buffer_[1 << 16];
};

// One file to pack. Its offset is not kept here, since it follows from the sizes of the entries
// before it; reordering a plan therefore means reordering the data as well.
struct EntryPlan {
  std::string path;
  uint64_t size = 0;
};

// Header and index for the planned entries, packedSize still 0. Checks what a reader would refuse.
bool MakeFront(const std::vector<EntryPlan>& plan, const PackOptions& options, Bytes& front, std::string& error) {
  if (plan.size() > kMaxEntryCount) {
    error = "too many files (" + std::to_string(plan.size()) + ", at most 500000)";
    return false;
  }
  // Encoder::Init checks this too, but runs later, and the value goes into the header byte here.
  if (options.dictProp > kLzma2MaxDictProp) {
    error = "dictionary property must be 0 to 40";
    return false;
  }
  uint64_t indexSize = 0;
  for (const EntryPlan& entry : plan) {
    if (!IsValidEntryPath(entry.path.data(), entry.path.size())) {
      error = "path not allowed in a package: " + entry.path;
      return false;
    }
    indexSize += kRecordFixedSize + entry.path.size();
  }
  // The sum is kept in 64 bits so that this test sees the true size; header plus index must fit in
  // 32 bits, which also makes the cast for the indexSize field lossless.
  if (indexSize > 0xFFFFFFFFu - kHeaderSize) {
    error = "index too large";
    return false;
  }
  // Zero filling gives packedSize its placeholder and leaves every header byte not set below at 0.
  front.assign(kHeaderSize, 0);
  std::copy(std::begin(kMagic), std::end(kMagic), front.begin());
  WriteLe16(&front[kVersionOffset], kFormatVersion);
  WriteLe32(&front[kEntryCountOffset], static_cast<uint32_t>(plan.size()));
  front[kDictPropOffset] = options.dictProp;
  WriteLe32(&front[kIndexSizeOffset], static_cast<uint32_t>(indexSize));
  // Offsets count unpacked bytes from the start of the data. Sizes 10, 0 and 5 give offsets 0, 10
  // and 10, so an empty entry shares its offset with the next one.
  uint64_t offset = 0;
  for (const EntryPlan& entry : plan) {
    uint8_t fixed[kRecordFixedSize] = {};
    WriteLe16(fixed + kRecordPathLengthOffset, static_cast<uint16_t>(entry.path.size()));
    WriteLe64(fixed + kRecordSizeOffset, entry.size);
    WriteLe64(fixed + kRecordOffsetOffset, offset);
    front.insert(front.end(), fixed, fixed + kRecordFixedSize);
    front.insert(front.end(), entry.path.begin(), entry.path.end());
    offset += entry.size;
  }
  return true;
}

uint64_t TotalSize(const std::vector<EntryPlan>& plan) {
  uint64_t total = 0;
  for (const EntryPlan& entry : plan) {
    total += entry.size;
  }
  return total;
}

// What every package starts with, whatever its entries are read from: the header and index for `plan` in
// `front` (packedSize still 0, filled in once the data is written) and `encoder` set up for the entries'
// data in plan order. Nothing is written yet, so a plan a reader would refuse leaves no output behind.
bool StartPackage(const std::vector<EntryPlan>& plan, const PackOptions& options, Bytes& front, Encoder& encoder,
                  std::string& error) {
  return MakeFront(plan, options, front, error) && encoder.Init(options, TotalSize(plan), error);
}

// Accepts plain decimal digits only: "7" passes, while "", "+7", "7x" and anything above `max`
// fail. `value` may have been changed even on false, as with "12" and a maximum of 9, so use it
// only after true.
bool ParseNumber(const std::string& text, uint32_t max, uint32_t& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty() && value <= max;
}

void PrintUsage(std::FILE* err) {
  std::fputs(
      "usage: lfpack create OUT.lfpk DIR [--dict-prop N] [--preset N] [--extreme]\n"
      "       lfpack list PKG\n"
      "       lfpack setup OUT.exe --stub STUB.exe (--from DIR [--dict-prop N] [--preset N] [--extreme] |\n"
      "                    --package PKG.lfpk) [--icon FILE.ico] [--version A.B.C.D] [--product-version TEXT]\n"
      "                    [--product-name TEXT] [--company TEXT] [--description TEXT] [--copyright TEXT]\n",
      err);
}

}  // namespace

// `out` receives the bare stream, without the property needed to decode it; the caller has to keep
// `options.dictProp` with it. After a failure `out` may hold part of a stream.
bool EncodeLzma2(const uint8_t* data, size_t size, const PackOptions& options, std::vector<uint8_t>& out,
                 std::string& error) {
  out.clear();
  Encoder encoder;
  if (!encoder.Init(options, size, error)) {
    return false;
  }
  const Sink sink = [&out](const uint8_t* p, size_t n) {
    out.insert(out.end(), p, p + n);
    return true;
  };
  return encoder.Feed(data, size, sink, error) && encoder.Finish(sink, error);
}

bool BuildPackage(const std::vector<MemoryEntry>& entries, const PackOptions& options,
                  std::vector<uint8_t>& out, std::string& error) {
  std::vector<EntryPlan> plan;
  for (const MemoryEntry& entry : entries) {
    plan.push_back(EntryPlan{entry.path, entry.content.size()});
  }
  Bytes front;
  Encoder encoder;
  if (!StartPackage(plan, options, front, encoder, error)) {
    return false;
  }
  // Up to here a refused plan leaves `out` as it was; a failure from here on leaves an incomplete
  // package in it.
  out = std::move(front);
  const size_t dataOffset = out.size();
  const Sink sink = [&out](const uint8_t* p, size_t n) {
    out.insert(out.end(), p, p + n);
    return true;
  };
  for (const MemoryEntry& entry : entries) {
    if (!encoder.Feed(entry.content.data(), entry.content.size(), sink, error)) {
      return false;
    }
  }
  if (!encoder.Finish(sink, error)) {
    return false;
  }
  // Possible only after Finish, when the last compressed byte is in `out`. Header and index are
  // not counted.
  WriteLe64(&out[kPackedSizeOffset], out.size() - dataOffset);
  return true;
}

// Works in two passes: the walk fixes paths and sizes, then the files are read and held to those
// sizes. `error` must be empty on entry, because the copy loop takes any text in it as a failure.
bool CreatePackageFromDirectory(const std::string& outPath, const std::string& dir, const PackOptions& options,
                                std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    error = "not a directory: " + dir;
    return false;
  }
  std::vector<EntryPlan> plan;
  std::vector<fs::path> sources;
  {
    std::vector<std::pair<std::string, fs::path>> found;
    fs::recursive_directory_iterator it(dir, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // Judges a symbolic link itself, not its target, so a link is not followed into a directory
      // and is refused below as not being a regular file.
      const fs::file_status status = it->symlink_status(ec);
      if (ec) {
        break;
      }
      // Directories get no entry of their own; they exist only as part of file paths, so an empty
      // one leaves no trace in the package.
      if (fs::is_directory(status)) {
        continue;
      }
      const std::string relative = it->path().lexically_relative(dir).generic_string();
      if (fs::equivalent(it->path(), outPath, ec)) {
        continue;  // the package being replaced, when it is written into the directory it packs
      }
      // `equivalent` may report an error merely because the output does not exist yet, and that
      // must not pass for a failure to read the directory.
      ec.clear();
      if (!fs::is_regular_file(status)) {
        error = "not a regular file: " + relative;
        return false;
      }
      found.emplace_back(relative, it->path());
    }
    if (ec) {
      error = "cannot read the directory " + dir + ": " + ec.message();
      return false;
    }
    std::sort(found.begin(), found.end());  // byte-wise order of the relative paths
    for (const auto& [relative, source] : found) {
      const uint64_t size = fs::file_size(source, ec);
      if (ec) {
        error = "cannot read " + relative + ": " + ec.message();
        return false;
      }
      // `plan` and `sources` grow together: index i means the same file in both.
      plan.push_back(EntryPlan{relative, size});
      sources.push_back(source);
    }
  }

  Bytes front;
  Encoder encoder;
  if (!StartPackage(plan, options, front, encoder, error)) {
    return false;
  }
  // Opening with "wb" empties an existing file, so it waits until the plan has been accepted.
  std::FILE* out = std::fopen(outPath.c_str(), "wb");
  if (out == nullptr) {
    error = "cannot create " + outPath;
    return false;
  }
  uint64_t packedSize = 0;
  // Counts only what the encoder emits; header and index are written directly and so stay out of
  // packedSize.
  const Sink sink = [&](const uint8_t* p, size_t n) {
    packedSize += n;
    return std::fwrite(p, 1, n, out) == n;
  };
  bool ok = std::fwrite(front.data(), 1, front.size(), out) == front.size();
  if (!ok) {
    error = "cannot write " + outPath;
  }
  std::vector<uint8_t> piece(kPieceSize);
  for (size_t i = 0; ok && i < plan.size(); ++i) {
    std::FILE* in = std::fopen(sources[i].c_str(), "rb");
    if (in == nullptr) {
      error = "cannot open " + plan[i].path;
      ok = false;
      break;
    }
    uint64_t read = 0;
    for (;;) {
      const size_t n = std::fread(piece.data(), 1, piece.size(), in);
      if (n == 0) {
        break;
      }
      read += n;
      // The size test comes first so that surplus bytes of a grown file are not encoded. With 100
      // bytes planned and 150 read, the loop stops here and the mismatch is reported below.
      if (read > plan[i].size || !encoder.Feed(piece.data(), n, sink, error)) {
        break;
      }
    }
    const bool readError = std::ferror(in) != 0;
    std::fclose(in);
    // An error already set by Feed is kept, since stopping early usually makes the sizes differ as
    // well. A file that shrank shows up here with `read` too small.
    if (error.empty() && (readError || read != plan[i].size)) {
      error = readError ? "cannot read " + plan[i].path : "file changed while being packed: " + plan[i].path;
    }
    ok = error.empty();
  }
  // Runs for an empty plan too, so that even a package without files holds a complete LZMA2
  // stream.
  ok = ok && encoder.Finish(sink, error);
  if (ok) {
    uint8_t field[8];
    WriteLe64(field, packedSize);
    // Overwrites the eight placeholder bytes in the header; the data behind them stays untouched.
    ok = std::fseek(out, static_cast<long>(kPackedSizeOffset), SEEK_SET) == 0 &&
         std::fwrite(field, 1, sizeof(field), out) == sizeof(field);
    if (!ok) {
      error = "cannot write " + outPath;
    }
  }
  // Closing flushes buffered data, so a full disk may show only now. The file is closed whatever
  // `ok` says, and an earlier error keeps its text.
  if (std::fclose(out) != 0 && ok) {
    error = "cannot write " + outPath;
    ok = false;
  }
  if (!ok) {
    std::remove(outPath.c_str());
  }
  return ok;
}

// The parser's verdict is only the return value: what could be read is printed even when the
// package is refused.
bool ListPackage(const std::string& path, std::FILE* out, std::string& error) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    error = "cannot open " + path;
    return false;
  }
  Bytes front(kHeaderSize);
  // Cut to what the file really held. A file shorter than the header skips the index and goes to
  // the parser as it is.
  front.resize(std::fread(front.data(), 1, front.size(), in));
  if (front.size() == kHeaderSize) {
    // The rest of the index, read in pieces so that a damaged indexSize costs no more than the file holds.
    const uint64_t wanted = kHeaderSize + static_cast<uint64_t>(ReadLe32(&front[kIndexSizeOffset]));
    std::vector<uint8_t> piece(kPieceSize);
    while (front.size() < wanted) {
      // Never asks for bytes past the index. An index of 1.5 MiB takes a request of 1 MiB and one
      // of 512 KiB.
      const size_t request = static_cast<size_t>(std::min<uint64_t>(piece.size(), wanted - front.size()));
      const size_t n = std::fread(piece.data(), 1, request, in);
      if (n == 0) {
        break;
      }
      front.insert(front.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  std::fclose(in);

  PackageIndex index;
  const bool ok = ParsePackageIndex(front.data(), front.size(), index, error);
  // Header fields are shown as they stand in the file, whereas dataOffset and unpackedTotal come
  // from the parser's result.
  if (front.size() >= kHeaderSize) {
    std::fprintf(out, "magic %c%c%c%c\nversion %u\nentryCount %u\ndictProp %u (%llu bytes)\nindexSize %u\n",
                 front[0], front[1], front[2], front[3], static_cast<unsigned>(ReadLe16(&front[kVersionOffset])),
                 static_cast<unsigned>(ReadLe32(&front[kEntryCountOffset])),
                 static_cast<unsigned>(front[kDictPropOffset]),
                 static_cast<unsigned long long>(Lzma2Dec_DictSize(front[kDictPropOffset])),
                 static_cast<unsigned>(ReadLe32(&front[kIndexSizeOffset])));
    std::fprintf(out, "packedSize %llu\ndataOffset %llu\nunpackedTotal %llu\n",
                 static_cast<unsigned long long>(ReadLe64(&front[kPackedSizeOffset])),
                 static_cast<unsigned long long>(index.dataOffset),
                 static_cast<unsigned long long>(index.unpackedTotal));
  }
  for (size_t i = 0; i < index.entries.size(); ++i) {
    const PackageEntry& entry = index.entries[i];
    std::fprintf(out, "entry %zu size %llu offset %llu flags %u path ", i,
                 static_cast<unsigned long long>(entry.size), static_cast<unsigned long long>(entry.offset),
                 static_cast<unsigned>(entry.flags));
    // Written by its length, so the path needs no terminating zero.
    std::fwrite(entry.path.data(), 1, entry.path.size(), out);
    std::fputc('\n', out);
  }
  return ok;
}

// Returns 0 for success, 1 when the work failed and 2 for a bad command line. A known command with
// the wrong number of operands falls through to the usage at the end.
int RunCommandLine(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (args.size() >= 2 && args[0] == "setup") {
    return RunSetupCommand(std::vector<std::string>(args.begin() + 1, args.end()), err);
  }
  if (args.size() == 2 && args[0] == "list") {
    std::string error;
    if (!ListPackage(args[1], out, error)) {
      std::fprintf(err, "lfpack: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (args.size() >= 3 && args[0] == "create") {
    PackOptions options;
    // Options start after the command, OUT and DIR. A missing or unusable value ends in the last
    // branch, which names the option: "--preset 12" reports "--preset". When an option is
    // repeated, the last value counts.
    for (size_t i = 3; i < args.size(); ++i) {
      uint32_t value = 0;
      if (args[i] == "--extreme") {
        options.extreme = true;
      } else if (args[i] == "--dict-prop" && i + 1 < args.size() && ParseNumber(args[i + 1], kLzma2MaxDictProp, value)) {
        options.dictProp = static_cast<uint8_t>(value);
        ++i;
      } else if (args[i] == "--preset" && i + 1 < args.size() && ParseNumber(args[i + 1], 9, value)) {
        options.preset = value;
        ++i;
      } else {
        std::fprintf(err, "lfpack: bad option %s\n", args[i].c_str());
        PrintUsage(err);
        return 2;
      }
    }
    std::string error;
    if (!CreatePackageFromDirectory(args[1], args[2], options, error)) {
      std::fprintf(err, "lfpack: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  PrintUsage(err);
  return 2;
}

}  // namespace lfpack
