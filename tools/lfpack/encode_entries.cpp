#include "tools/lfpack/encode_entries.h"

#include <algorithm>
#include <fstream>
#include <memory>

#include "tools/encoder/encoder.h"
#include "tools/lfpack/progress_line.h"

namespace lfpack {

namespace {

// The entries' contents as one input, read in the order given: in-memory contents are copied, files are
// opened one after another and must hold exactly their planned size.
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
  bool Open(const EntrySource& entry, std::string& error) {
    file_ = std::make_unique<std::ifstream>(entry.file, std::ios::binary);
    if (!*file_) {
      error = "cannot open " + entry.name;
      return false;
    }
    return true;
  }

  bool ReadFile(const EntrySource& entry, uint8_t* buffer, size_t n, std::string& error) {
    file_->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(n));
    if (static_cast<size_t>(file_->gcount()) == n) {
      return true;
    }
    error = file_->bad() ? "cannot read " + entry.name : "file changed while being packed: " + entry.name;
    return false;
  }

  // After an entry's last planned byte: a file must end there.
  bool EndEntry(const EntrySource& entry, std::string& error) {
    if (entry.content == nullptr) {
      char extra = 0;
      file_->read(&extra, 1);
      const bool grew = file_->gcount() != 0;
      const bool bad = file_->bad();
      file_.reset();
      if (bad) {
        error = "cannot read " + entry.name;
        return false;
      }
      if (grew) {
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
  std::unique_ptr<std::ifstream> file_;
};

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
  encoder.threads = options.threads == 0 ? lfencoder::DefaultThreadCount() : options.threads;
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
