/*
 * Packs a directory into a package and prints what a package file says about itself. Both commands
 * end at the package reader, ReadPackageFront, which pulls bytes through a callback, so one
 * printing routine serves a plain package file and a package held inside a setup. Listing first
 * looks at two bytes to choose between the two kinds. Creating parses its options, writes the
 * package, then reads the finished file's front again for the closing line. The command functions
 * turn a false result with its error text into an exit code.
 */
#include "tools/lfpack/create_and_list.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "lzma2/dict_prop.h"
#include "package/format.h"
#include "package/index.h"
#include "package/reader.h"
#include "tools/lfpack/command_line.h"
#include "tools/lfpack/inspect_commands.h"
#include "tools/lfpack/options.h"
#include "tools/package_check/package_texts.h"
#include "tools/package_writer/entry_names.h"
#include "tools/package_writer/package_writer.h"
#include "tools/platform/console_output.h"
#include "tools/platform/escaped_text.h"
#include "tools/platform/paths.h"
#include "tools/platform/tool_files.h"
#include "tools/setup_inspect/setup_inspect.h"

namespace lfpack {

namespace {

// The front of the package file at `path` as the stub reads it: the same reader over this file's bytes.
// False when the file cannot be opened (`opened` false) or the parser refuses it.
bool ReadFrontOfFile(const std::filesystem::path& path, std::vector<uint8_t>& front, PackageIndex& index, bool& opened,
                     std::string& error) {
  InputFile file;
  std::string reason;
  opened = file.Open(path, reason);
  if (!opened) {
    error = "cannot read " + Utf8FromPath(path) + ": " + reason;
    return false;
  }
  // Gathers short reads until the request is filled, so a count below `size` means the end of the
  // file or a failed read; the parser gets no other sign of either.
  const auto read = [&file](uint8_t* buffer, size_t size) {
    size_t filled = 0;
    size_t got = 0;
    while (filled < size && file.Read(buffer + filled, size - filled, got) && got > 0) {
      filled += got;
    }
    return filled;
  };
  IndexProblem refusal;
  if (!ReadPackageFront(read, front, index, refusal)) {
    error = ToolText(refusal);
    return false;
  }
  return true;
}

}  // namespace

std::string SummaryLine(const std::string& prefix, const std::filesystem::path& path, const OutputTotals& totals,
                        const std::string& more, double seconds) {
  std::string line = prefix + "wrote " + Utf8FromPath(path) + ": " + std::to_string(totals.bytes) + " bytes, " +
                     std::to_string(totals.entries) + (totals.entries == 1 ? " entry, " : " entries, ") +
                     std::to_string(totals.payloadBytes) + " payload bytes";
  // An empty payload has no ratio and would divide by zero. A 500-byte package holding 2000
  // payload bytes gives " (25.0 %)".
  if (totals.payloadBytes != 0) {
    char ratio[32];
    std::snprintf(ratio, sizeof(ratio), " (%.1f %%)",
                  100.0 * static_cast<double>(totals.packageBytes) / static_cast<double>(totals.payloadBytes));
    line += ratio;
  }
  char time[32];
  std::snprintf(time, sizeof(time), ", %.1f s\n", seconds);
  // `time` carries the line's newline, so it has to come last, after the optional extra text.
  return line + (more.empty() ? "" : ", " + more) + time;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool ListPackageFront(const PackageReadFunction& read, std::FILE* out, std::string& error) {
  std::vector<uint8_t> front;
  PackageIndex index;
  IndexProblem refusal;
  // A refusal is kept rather than returned at once: the header and the entries accepted before it
  // are still printed below, and the caller gets the false result at the end.
  const bool ok = ReadPackageFront(read, front, index, refusal);
  if (!ok) {
    error = ToolText(refusal);
  }
  // The fixed offsets below are read straight from the bytes, so a source that ended inside the
  // header prints none of these lines.
  if (front.size() >= kHeaderSize) {
    // The four bytes may be anything when the parser refused the file, hence the escaping.
    WriteText(out, "magic " + EscapedText(std::string(front.begin(), front.begin() + 4)) + "\n");
    std::fprintf(out, "version %u\nentryCount %u\ndictProp %u (%llu bytes)\nindexSize %u\n",
                 static_cast<unsigned>(ReadLe16(&front[kVersionOffset])),
                 static_cast<unsigned>(ReadLe32(&front[kEntryCountOffset])),
                 static_cast<unsigned>(front[kDictPropOffset]),
                 static_cast<unsigned long long>(Lzma2Dec_DictSize(front[kDictPropOffset])),
                 static_cast<unsigned>(ReadLe32(&front[kIndexSizeOffset])));
    // packedSize comes from the header's own bytes, while the other two are values the parser put
    // in the index.
    std::fprintf(out, "packedSize %llu\ndataOffset %llu\nunpackedTotal %llu\n",
                 static_cast<unsigned long long>(ReadLe64(&front[kPackedSizeOffset])),
                 static_cast<unsigned long long>(index.dataOffset),
                 static_cast<unsigned long long>(index.unpackedTotal));
  }
  for (size_t i = 0; i < index.entries.size(); ++i) {
    const PackageEntry& entry = index.entries[i];
    std::fprintf(out, "entry %zu size %llu offset %llu flags %u path ", i, static_cast<unsigned long long>(entry.size),
                 static_cast<unsigned long long>(entry.offset), static_cast<unsigned>(entry.flags));
    WriteText(out, EscapedText(entry.path) + "\n");
  }
  return ok;
}

bool ListPackage(const std::string& path, std::FILE* out, std::string& error) {
  InputFile file;
  std::string reason;
  if (!file.Open(PathFromUtf8(path), reason)) {
    error = "cannot read " + path + ": " + reason;
    return false;
  }
  // The first two bytes tell a setup ("MZ") from a package; the package's reader gets them back first.
  uint8_t head[2] = {};
  size_t headSize = 0;
  size_t headUsed = 0;
  bool readFailed = false;
  // Unlike a bare count, `readFailed` lets the setup branch tell a read error from an ordinary end
  // of file. Both later readers go on from where this one left the file.
  const auto fill = [&](uint8_t* buffer, size_t size) {
    size_t filled = 0;
    size_t got = 0;
    while (filled < size) {
      if (!file.Read(buffer + filled, size - filled, got)) {
        readFailed = true;
        break;
      }
      if (got == 0) {
        break;
      }
      filled += got;
    }
    return filled;
  };
  headSize = fill(head, sizeof(head));
  if (setup_inspect::LooksLikeExecutable(head, headSize)) {
    // A setup is needed whole: the bytes already taken go in front and the rest of the file is
    // read behind them.
    std::vector<uint8_t> whole(head, head + headSize);
    whole.resize(static_cast<size_t>(file.Size()));
    const size_t rest = whole.size() > headSize ? fill(whole.data() + headSize, whole.size() - headSize) : 0;
    // A file that became shorter after its size was taken fails here instead of being parsed with
    // zero bytes at its end.
    if (readFailed || headSize + rest != whole.size()) {
      error = "cannot read " + path;
      return false;
    }
    file.Close();
    return ListSetup(path, std::move(whole), out, error);
  }
  // The front as the stub reads it: the same reader over this file's bytes.
  const auto read = [&](uint8_t* buffer, size_t size) {
    // Hands back the bytes used for the type check before touching the file again. A first request
    // for 32 bytes gets 2 from `head` and 30 from the file; later requests go directly to the
    // file.
    size_t filled = 0;
    while (headUsed < headSize && filled < size) {
      buffer[filled++] = head[headUsed++];
    }
    return filled + fill(buffer + filled, size - filled);
  };
  return ListPackageFront(read, out, error);
}

int RunCreateCommand(const std::vector<std::string>& given, std::FILE* err) {
  const auto start = std::chrono::steady_clock::now();
  CreateOptions o;
  std::string error;
  if (!ParseCreateArguments(given, o, error)) {
    // Missing operands are told as the command's own usage line.
    WriteText(err, (given.size() < 2 ? "lfpack create: " : "lfpack: ") + error + "\n");
    return 2;
  }
  o.pack.progress = ProgressOutput(o.pack, err);
  o.pack.notices = NoticeOutput(o.pack, err);
  if (!CreatePackageFromDirectory(o.out, o.dir, o.pack, error)) {
    WriteText(err, "lfpack: " + error + "\n");
    return 1;
  }
  // Without a notice stream no summary is wanted, and the package is not read again.
  if (o.pack.notices != nullptr) {
    // The totals as the written package tells them.
    std::vector<uint8_t> front;
    PackageIndex index;
    bool opened = false;
    // The package is already written at this point, so failing to read it back only drops the
    // summary; the exit code stays 0.
    if (ReadFrontOfFile(o.out, front, index, opened, error)) {
      // The package ends where its packed data ends: a data offset of 100 and a packed size of 900
      // make 1000 bytes. The output is the package itself, so the same number is used for both
      // sizes.
      const uint64_t size = index.dataOffset + ReadLe64(&front[kPackedSizeOffset]);
      const OutputTotals totals = {size, index.entries.size(), index.unpackedTotal, size};
      WriteText(o.pack.notices, SummaryLine("lfpack: ", o.out, totals, "", SecondsSince(start)));
    }
  }
  return 0;
}

int RunListCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string error;
  // The caller must have checked that there is an operand; `args` is not tested here.
  if (!ListPackage(args[0], out, error)) {
    WriteText(err, "lfpack: " + error + "\n");
    return 1;
  }
  return 0;
}

}  // namespace lfpack
