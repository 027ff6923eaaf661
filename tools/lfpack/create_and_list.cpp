#include "tools/lfpack/create_and_list.h"

#include <algorithm>
#include <fstream>

#include "lzma2/dict_prop.h"
#include "package/format.h"
#include "package/index.h"
#include "platform/console_output.h"
#include "tools/lfpack/command_line.h"
#include "tools/lfpack/options.h"
#include "tools/lfpack/package_writer.h"
#include "tools/lfpack/paths.h"

namespace lfpack {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kPieceSize = 1 << 20;

}  // namespace

bool ListPackage(const std::string& path, std::FILE* out, std::string& error) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  Bytes front(kHeaderSize);
  in.read(reinterpret_cast<char*>(front.data()), static_cast<std::streamsize>(front.size()));
  front.resize(static_cast<size_t>(in.gcount()));
  if (front.size() == kHeaderSize) {
    // The rest of the index, read in pieces so that a damaged indexSize costs no more than the file holds.
    const uint64_t wanted = kHeaderSize + static_cast<uint64_t>(ReadLe32(&front[kIndexSizeOffset]));
    std::vector<uint8_t> piece(kPieceSize);
    while (front.size() < wanted) {
      const size_t request = static_cast<size_t>(std::min<uint64_t>(piece.size(), wanted - front.size()));
      in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(request));
      const size_t n = static_cast<size_t>(in.gcount());
      if (n == 0) {
        break;
      }
      front.insert(front.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }

  PackageIndex index;
  const bool ok = ParsePackageIndex(front.data(), front.size(), index, error);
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
    WriteText(out, entry.path + "\n");
  }
  return ok;
}

int RunCreateCommand(const std::vector<std::string>& args, std::FILE* err) {
  PackOptions options;
  for (size_t i = 2; i < args.size(); ++i) {
    bool usedValue = false;
    const std::string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
    const OptionResult run = TakeRunOption(args[i], value, options, usedValue);
    if (run == OptionResult::Bad) {
      WriteText(err, "lfpack: " + BadThreadsText() + "\n");
      return 2;
    }
    if (run != OptionResult::Taken && TakePackOption(args[i], value, options, usedValue) != OptionResult::Taken) {
      WriteText(err, "lfpack: bad option " + args[i] + "\n");
      PrintUsage(err);
      return 2;
    }
    i += usedValue ? 1 : 0;
  }
  options.progress = ProgressOutput(options, err);
  std::string error;
  if (!CreatePackageFromDirectory(PathFromUtf8(args[0]), PathFromUtf8(args[1]), options, error)) {
    WriteText(err, "lfpack: " + error + "\n");
    return 1;
  }
  return 0;
}

int RunListCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string error;
  if (!ListPackage(args[0], out, error)) {
    WriteText(err, "lfpack: " + error + "\n");
    return 1;
  }
  return 0;
}

}  // namespace lfpack
