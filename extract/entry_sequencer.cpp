/*
 * Decoded blocks ignore entry borders, so the sink cuts them by the bytes the open file still
 * needs, a count that OpenNext sets anew for each file with data. Both classes work on the
 * caller's variables, and OpenNext must run once before the first block, since the sink drops its
 * input while no file is open.
 */
#include "extract/entry_sequencer.h"

#include <algorithm>

#include "fsutil/path.h"
#include "fsutil/text.h"

bool EntrySequencer::OpenNext() {
  if (fileOpen_) {
    output_.Close();
    fileOpen_ = false;
  }
  while (nextEntry_ < index_.entries.size()) {
    const PackageEntry& entry = index_.entries[static_cast<size_t>(nextEntry_)];
    ++nextEntry_;
    std::wstring relative = Utf8ToWide(entry.path);
    std::replace(relative.begin(), relative.end(), L'/', L'\\');
    const std::wstring fullPath = JoinPath(destDir_, relative);
    if (entry.size == 0) {
      OutputFile empty;
      if (!empty.Open(fullPath, destDir_.size(), checked_)) {
        error_ = empty.lastError;
        return false;
      }
      empty.Close();
      continue;
    }
    if (!output_.Open(fullPath, destDir_.size(), checked_)) {
      error_ = output_.lastError;
      return false;
    }
    remaining_ = entry.size;
    fileOpen_ = true;
    return true;
  }
  fileOpen_ = false;
  return true;
}

bool DecodedSink::operator()(const uint8_t* data, uint64_t size) const {
  if (size == 0) return true;
  for (;;) {
    if (!fileOpen_) return true;
    // With 5 bytes remaining and a block of 12, 5 go to this file and the next pass offers 7 to
    // the following one.
    const uint64_t take = std::min(size, remaining_);
    if (take != 0 && !output_.Write(data, take)) {
      error_ = output_.lastError;
      return false;
    }
    remaining_ -= take;
    bytesDone_ += take;
    if (progress_) progress_(bytesDone_, index_.unpackedTotal);
    // Runs even when the block is used up, so empty entries at the end of the index are created
    // though no more data comes.
    if (remaining_ == 0 && !sequencer_.OpenNext()) return false;
    size -= take;
    if (size == 0) return true;
    data += take;
  }
}
