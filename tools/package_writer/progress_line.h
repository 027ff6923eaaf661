// The packing progress shown on standard error while a package's data is encoded: one line, redrawn in
// place with a carriage return, with the share of the input encoded, the rate and the time left; ended
// with a newline when the encoding is over.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace lfpack {

// The text of the line for `encoded` of `total` input bytes after `seconds`: percentage, bytes, rate and,
// once a rate is known, the time left.
std::string ProgressText(uint64_t encoded, uint64_t total, double seconds);

class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* out);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(uint64_t encoded, uint64_t total);
  // Ends the line with a newline when one was drawn.
  void Finish();

 private:
  std::FILE* out_;
  std::chrono::steady_clock::time_point start_;
  size_t width_ = 0;  // characters of the line drawn last, 0 when none is drawn
};

}  // namespace lfpack
