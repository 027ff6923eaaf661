// The encoding of a package's data: the entries' contents back to back, as one raw LZMA2 stream (no
// container, ending with 0x00). `lfpack create`, `lfpack setup --from` and in-memory packages all encode
// through EncodeEntries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/package_writer/pack_options.h"
#include "tools/platform/tool_files.h"

namespace lfpack {

// Receives every byte of the stream in order; false stops the encoding.
using ByteSink = std::function<bool(const uint8_t* data, size_t size)>;

// One entry's content: `content` when it is in memory (it must outlive the encoding), else the file
// `file`, which must still be the regular file `identity` (the one its listing saw, not written to since:
// a link or FIFO in its place is not opened) and hold exactly `size` bytes when it is read. `name` is the
// entry's path, for messages.
struct EntrySource {
  std::string name;
  uint64_t size = 0;
  const std::vector<uint8_t>* content = nullptr;
  std::filesystem::path file;
  FileIdentity identity;
};

// Opens the file of `entry` as the encoder reads it: without following a link or waiting on a FIFO, and
// only while it is the regular file its listing saw (same identity, same size). False with the refusal
// in `error` (the file is closed then).
bool OpenListedFile(const EntrySource& entry, InputFile& file, std::string& error);

// Encodes the contents of `entries`, in the order given, into `sink` with the block encoder
// (tools/encoder: the same bytes for any number of threads), drawing the progress line on
// `options.progress` when it is set. Refuses a preset above 9 or a dictionary property above 40, a file
// that cannot be opened or read, is no longer the file its listing saw or whose size changed, and a
// failed sink.
bool EncodeEntries(const std::vector<EntrySource>& entries, const PackOptions& options, const ByteSink& sink,
                   std::string& error);

}  // namespace lfpack
