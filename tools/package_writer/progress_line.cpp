/*
 * Formats how far packing has come and keeps redrawing it on one line of a stream. Each Update
 * takes the time elapsed since construction, has ProgressText turn it into text and pads over the
 * previous draw; the width it stores tells Finish whether a line is still open.
 */
#include "tools/package_writer/progress_line.h"

#include <algorithm>

namespace lfpack {

namespace {

std::string Megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f MB", bytes / 1e6);
  return text;
}

std::string Duration(double seconds) {
  // Rounding comes before the choice of units, so 59.6 becomes 60 and prints as 1m00s, not as 60s.
  const auto whole = static_cast<unsigned long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof(text), "%lluh%02llum", whole / 3600, whole / 60 % 60);
  } else if (whole >= 60) {
    std::snprintf(text, sizeof(text), "%llum%02llus", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof(text), "%llus", whole);
  }
  return text;
}

}  // namespace

// With 50 of 200 MB encoded after 10 seconds the rate is 5 MB/s, so the other 150 MB take 30s. A
// total of 0 counts as 100%, which avoids a division by zero.
std::string ProgressText(uint64_t encoded, uint64_t total, double seconds) {
  const double share = total == 0 ? 1.0 : static_cast<double>(encoded) / static_cast<double>(total);
  char percent[16];
  std::snprintf(percent, sizeof(percent), "%3d%%", static_cast<int>(share * 100.0));
  std::string text = std::string("packing ") + percent + " " + Megabytes(static_cast<double>(encoded)) + " of " +
                     Megabytes(static_cast<double>(total));
  if (seconds > 0.0 && encoded > 0) {
    const double rate = static_cast<double>(encoded) / seconds;
    text += ", " + Megabytes(rate) + "/s";
    if (encoded < total) {
      text += ", " + Duration(static_cast<double>(total - encoded) / rate) + " left";
    }
  }
  return text;
}

ProgressLine::ProgressLine(std::FILE* out) : out_(out), start_(std::chrono::steady_clock::now()) {}

void ProgressLine::Update(uint64_t encoded, uint64_t total) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string text = ProgressText(encoded, total, seconds);
  const size_t width = text.size();
  if (width < width_) {
    text.append(width_ - width, ' ');  // covers the rest of a longer line drawn before
  }
  std::fprintf(out_, "\r%s", text.c_str());
  std::fflush(out_);
  width_ = std::max<size_t>(width, 1);
}

void ProgressLine::Finish() {
  if (width_ > 0) {
    std::fputc('\n', out_);
    std::fflush(out_);
    width_ = 0;
  }
}

}  // namespace lfpack
