#include "tools/package_writer/encode_entries.h"

#include <algorithm>
#include <memory>
#include <string>

#include "tools/encoder/encoder.h"
#include "tools/encoder/memory_estimate.h"
#include "tools/package_writer/progress_line.h"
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
  bool Open(const EntrySource& entry, std::string& error) { return OpenListedFile(entry, file_, error); }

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
  size_t next_ = 0;    // the entry being read
  uint64_t done_ = 0;  // its bytes read so far
  InputFile file_;
};

// Bytes as whole MiB, rounded up or down.
std::string MiB(uint64_t bytes, bool up) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  return std::to_string(bytes / kMiB + (up && bytes % kMiB != 0 ? 1 : 0)) + " MiB";
}

// The thread count for `wanted` threads (0: one per processor) within the memory (lfencoder::ChooseThreads:
// the --memory-limit given, else a quarter of what the system lets this process use), at least 1; tells
// `options.notices` when it was lowered. False with a one-line `error` when one thread needs more than the
// --memory-limit given or than all the memory there is: that work would end slowly in swap or at the
// hands of the out-of-memory killer, so it is refused before it starts.
bool ThreadsToUse(const lfencoder::EncoderOptions& encoder, uint64_t inputSize, const PackOptions& options,
                  unsigned& threads, std::string& error) {
  const unsigned wanted = options.threads == 0 ? lfencoder::DefaultThreadCount() : options.threads;
  const uint64_t usable = UsableMemoryBytes();
  const lfencoder::ThreadChoice choice = lfencoder::ChooseThreads(
      lfencoder::EstimateEncoderMemoryParts(encoder, inputSize), wanted, options.memoryLimit, usable);
  if (!choice.fits) {
    error = "packing this needs " + MiB(choice.oneThread, true) + " of memory on one thread, more than " +
            (options.memoryLimit != 0 && choice.oneThread > options.memoryLimit
                 ? std::string("--memory-limit allows")
                 : "the " + MiB(usable, false) + " this system lets lfpack use") +
            "; a smaller --dict-prop or --preset lowers it";
    return false;
  }
  threads = choice.threads;
  if (threads < wanted && options.notices != nullptr) {
    WriteText(options.notices, std::string(options.noticePrefix) + "using " + std::to_string(threads) +
                                   (threads == 1 ? " thread of " : " threads of ") + std::to_string(wanted) +
                                   ": memory\n");
  }
  return true;
}

}  // namespace

bool OpenListedFile(const EntrySource& entry, InputFile& file, std::string& error) {
  std::string reason;
  if (!file.Open(entry.file, reason)) {
    error = "cannot open " + entry.name + ": " + reason;
    return false;
  }
  if (!(file.Identity() == entry.identity)) {
    // The same inode with other times: written to, or a new file given the inode of one removed.
    const bool sameFile = file.Identity().SameFile(entry.identity);
    file.Close();
    error = "file changed while being packed: " + entry.name +
            (sameFile ? " (written to or replaced since it was listed)" : " (another file is in its place)");
    return false;
  }
  if (file.Size() != entry.size) {
    file.Close();
    error = "file changed while being packed: " + entry.name;
    return false;
  }
  return true;
}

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
  if (!ThreadsToUse(encoder, total, options, encoder.threads, error)) {
    return false;
  }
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
