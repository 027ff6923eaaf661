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
    std::fprintf(stderr, "extraction failed: %s\n", WideToUtf8(error).c_str());
    return 1;
  }
  std::fprintf(stderr, "extracted in %.3f s\n", seconds);
  return 0;
}
