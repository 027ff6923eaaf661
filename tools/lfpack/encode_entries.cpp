#include "tools/lfpack/encode_entries.h"

#include <algorithm>
#include <memory>

#include "tools/encoder/encoder.h"
#include "tools/encoder/memory_estimate.h"
#include "tools/lfpack/progress_line.h"
#include "tools/platform/console_output.h"
#include "tools/platform/system_memory.h"

namespace lfpack {

namespace {

// The entries' contents as one input, read in the order given: in-memory contents are copied, files are
// opened one after another, must be the files their listing saw (with the same modification and change
// times) and hold exactly their planned size.
class EntryReader {
 public:
  explicit EntryReader(const std::vector<EntrySource>& entries) : entries_(entries) {}

  bool Read(uint8_t* buffer, size_t size, std::string& error) {
    while (size > 0) {
      if (next_ >= entries_.size()) {
        error = "the entries hold fewer bytes than planned";
        return false;
      }
      const EntrySource& entry = entries_[next_];
      if (done_ == 0 && entry.content == nullptr && !Open(entry, error)) {
        return false;
      }
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size, entry.size - done_));
      if (n > 0) {
        if (entry.content != nullptr) {
          std::copy_n(entry.content->begin() + static_cast<std::ptrdiff_t>(done_), n, buffer);
        } else if (!ReadFile(entry, buffer, n, error)) {
          return false;
        }
      }
      buffer += n;
      size -= n;
      done_ += n;
      if (done_ == entry.size && !EndEntry(entry, error)) {
        return false;
      }
    }
    return true;
  }

  // Entries of size 0 after the last byte read: their files must still be empty.
  bool Finish(std::string& error) {
    while (next_ < entries_.size()) {
      const EntrySource& entry = entries_[next_];
      if (entry.size != 0) {
        error = "the entries hold more bytes than planned";
        return false;
      }
      if ((entry.content == nullptr && !Open(entry, error)) || !EndEntry(entry, error)) {
        return false;
      }
    }
    return true;
  }

 private:
  // Opens the entry's file without following a link or waiting on a FIFO; it must be the regular file
  // its listing saw.
  bool Open(const EntrySource& entry, std::string& error) {
    std::string reason;
    if (!file_.Open(entry.file, reason)) {
      error = "cannot open " + entry.name + ": " + reason;
      return false;
    }
    if (!(file_.Identity() == entry.identity)) {
      // The same inode with other times: written to, or a new file given the inode of one removed.
      const bool sameFile = file_.Identity().SameFile(entry.identity);
      file_.Close();
      error = "file changed while being packed: " + entry.name +
              (sameFile ? " (written to or replaced since it was listed)" : " (another file is in its place)");
      return false;
    }
    return true;
  }

  bool ReadFile(const EntrySource& entry, uint8_t* buffer, size_t n, std::string& error) {
    while (n > 0) {
      size_t got = 0;
      if (!file_.Read(buffer, n, got)) {
        error = "cannot read " + entry.name;
        return false;
      }
      if (got == 0) {
        error = "file changed while being packed: " + entry.name;
        return false;
      }
      buffer += got;
      n -= got;
    }
    return true;
  }

  // After an entry's last planned byte: a file must end there.
  bool EndEntry(const EntrySource& entry, std::string& error) {
    if (entry.content == nullptr) {
      uint8_t extra = 0;
      size_t got = 0;
      const bool read = file_.Read(&extra, 1, got);
      file_.Close();
      if (!read) {
        error = "cannot read " + entry.name;
        return false;
      }
      if (got != 0) {
        error = "file changed while being packed: " + entry.name;
        return false;
      }
    }
    ++next_;
    done_ = 0;
    return true;
  }

  const std::vector<EntrySource>& entries_;
  size_t next_ = 0;      // the entry being read
  uint64_t done_ = 0;    // its bytes read so far
  InputFile file_;
};

// The memory the encoder may take when no --memory-limit is given: a quarter of the physical memory, as
// xz takes for its threads by default. lfpack runs beside other work (a build, the CI runner's other
// jobs, the page cache that keeps its input warm); staying within a quarter keeps the machine out of swap
// and away from the kernel's out-of-memory killer while still giving most machines one thread per
// processor. Fewer threads only cost time: the bytes are the same. No limit when the system does not tell
// its memory.
uint64_t DefaultMemoryLimit() {
  const uint64_t physical = PhysicalMemoryBytes();
  return physical == 0 ? UINT64_MAX : physical / 4;
}

// The thread count for `wanted` threads (0: one per processor), lowered so that the encoder's estimated
// memory stays within the limit, at least 1; tells `options.notices` when it was lowered.
unsigned ThreadsToUse(const lfencoder::EncoderOptions& encoder, uint64_t inputSize, const PackOptions& options) {
  const unsigned wanted = options.threads == 0 ? lfencoder::DefaultThreadCount() : options.threads;
  const uint64_t limit = options.memoryLimit != 0 ? options.memoryLimit : DefaultMemoryLimit();
  const unsigned threads = lfencoder::ThreadsWithinMemory(encoder, inputSize, wanted, limit);
  if (threads < wanted && options.notices != nullptr) {
    WriteText(options.notices, std::string(options.noticePrefix) + "using " + std::to_string(threads) +
                                   (threads == 1 ? " thread of " : " threads of ") + std::to_string(wanted) +
                                   ": memory\n");
  }
  return threads;
}

}  // namespace

bool EncodeEntries(const std::vector<EntrySource>& entries, const PackOptions& options, const ByteSink& sink,
                   std::string& error) {
  uint64_t total = 0;
  for (const EntrySource& entry : entries) {
    total += entry.size;
  }
  lfencoder::EncoderOptions encoder;
  encoder.preset = options.preset;
  encoder.extreme = options.extreme;
  encoder.dictProp = options.dictProp;
  encoder.layout = options.layout;
  encoder.threads = ThreadsToUse(encoder, total, options);
  EntryReader reader(entries);
  const lfencoder::InputReader read = [&reader](uint8_t* buffer, size_t size, std::string& e) {
    return reader.Read(buffer, size, e);
  };
  const lfencoder::OutputWriter write = [&sink](const uint8_t* data, size_t size, std::string& e) {
    if (!sink(data, size)) {
      e = "cannot write the compressed data";
      return false;
    }
    return true;
  };
  std::unique_ptr<ProgressLine> line;
  lfencoder::ProgressReporter progress;
  if (options.progress != nullptr) {
    line = std::make_unique<ProgressLine>(options.progress);
    progress = [&line](uint64_t encoded, uint64_t all) { line->Update(encoded, all); };
  }
  const bool ok = lfencoder::EncodeStream(total, read, write, encoder, progress, error) && reader.Finish(error);
  if (line) {
    line->Finish();
  }
  return ok;
}

}  // namespace lfpack
