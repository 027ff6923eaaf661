// Cuts the decoded byte stream of a package into one file per entry.
//
// EntrySequencer knows which entry comes next and opens its file; DecodedSink takes decoded blocks,
// writes every byte to the file of the entry it belongs to, reports progress and asks the sequencer for
// the next file whenever an entry is complete. Neither owns anything: the extraction state lives in the
// caller for the length of one extraction.
#pragma once

#include <cstdint>
#include <string>

#include "extract/callbacks.h"
#include "extract/output_file.h"
#include "package/index.h"

class EntrySequencer {
 public:
  EntrySequencer(bool& fileOpen, OutputFile& output, uint64_t& nextEntry, const PackageIndex& index,
                 const std::wstring& destDir, std::wstring& error, uint64_t& remaining,
                 CheckedDirectories* checked = nullptr)
      : fileOpen_(fileOpen),
        output_(output),
        nextEntry_(nextEntry),
        index_(index),
        destDir_(destDir),
        error_(error),
        remaining_(remaining),
        checked_(checked) {}

  // Closes the current entry's file, creates every zero-length entry that comes next and opens the
  // next entry with data (remaining = its size). True when that worked or no entry is left; false,
  // with the error set, when a file cannot be created (that entry is not tried again). With `checked`
  // (the extraction's directories already found real, see OutputFile), entries share what earlier
  // entries found on their way.
  bool OpenNext();

 private:
  bool& fileOpen_;
  OutputFile& output_;
  uint64_t& nextEntry_;
  const PackageIndex& index_;
  const std::wstring& destDir_;
  std::wstring& error_;
  uint64_t& remaining_;
  CheckedDirectories* checked_;
};

class DecodedSink {
 public:
  DecodedSink(bool& fileOpen, uint64_t& remaining, OutputFile& output, std::wstring& error, uint64_t& bytesDone,
              const ProgressCallback& progress, const PackageIndex& index, EntrySequencer& sequencer)
      : fileOpen_(fileOpen),
        remaining_(remaining),
        output_(output),
        error_(error),
        bytesDone_(bytesDone),
        progress_(progress),
        index_(index),
        sequencer_(sequencer) {}

  // Consumes `size` decoded bytes. Bytes past the last entry are dropped (not written, counted or
  // reported). False, with the error set, when a write fails or the next file cannot be created.
  bool operator()(const uint8_t* data, uint64_t size) const;

 private:
  bool& fileOpen_;
  uint64_t& remaining_;
  OutputFile& output_;
  std::wstring& error_;
  uint64_t& bytesDone_;
  const ProgressCallback& progress_;
  const PackageIndex& index_;
  EntrySequencer& sequencer_;
};
