// Extracts a package file into a destination directory with ExtractPackage, as the stub does (no
// progress or cancel hooks).
//
//   bench_extract_package PACKAGE DEST
//
// Prints the time to standard error; exit code 0 on success.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "extract/extractor.h"
#include "fsutil/text.h"

namespace {

// The error text as UTF-8 for the terminal (wide text holds UTF-16 units).
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]) & 0xFFFFu;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + ((static_cast<uint32_t>(text[++i]) & 0xFFFFu) - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PACKAGE DEST\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::wstring error;
  const bool ok = ExtractPackage(Utf8ToWide(argv[1]), Utf8ToWide(argv[2]), nullptr, nullptr, error);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) {
    std::fprintf(stderr, "extraction failed: %s\n", Narrow(error).c_str());
    return 1;
  }
  std::fprintf(stderr, "extracted in %.3f s\n", seconds);
  return 0;
}
