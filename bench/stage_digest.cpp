// What the install run's package check costs against the extraction it guards: the SHA-256 of the
// package bytes (platform/sha256.h, the system's implementation, as the stub hashes its STAGE resource)
// against ExtractPackage of the same package into a fresh directory.
//
//   bench_stage_digest PACKAGE DEST RUNS
//
// The package is read into memory once (the stub hashes the resource where it lies in the loaded image).
// Each run removes DEST, extracts into it and hashes the bytes, and prints both times; the last line gives
// the medians and the check's share of the extraction time in percent.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "fsutil/remove_tree.h"
#include "fsutil/text.h"
#include "platform/sha256.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool ReadAll(const char* path, std::vector<unsigned char>& bytes) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  unsigned char buffer[1 << 16];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::atoi(argv[3]) < 1) {
    std::fprintf(stderr, "usage: %s PACKAGE DEST RUNS\n", argv[0]);
    return 2;
  }
  std::vector<unsigned char> package;
  if (!ReadAll(argv[1], package)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const std::wstring packagePath = Utf8ToWide(argv[1]);
  const std::wstring dest = Utf8ToWide(argv[2]);
  std::vector<double> extraction;
  std::vector<double> check;
  for (int run = 1; run <= std::atoi(argv[3]); ++run) {
    RemoveTree(dest);
    auto start = std::chrono::steady_clock::now();
    std::wstring error;
    if (!ExtractPackage(packagePath, dest, nullptr, nullptr, error)) {
      std::fprintf(stderr, "extraction failed\n");
      return 1;
    }
    extraction.push_back(Seconds(start));
    start = std::chrono::steady_clock::now();
    uint8_t digest[kSha256Size];
    if (!Sha256(package.data(), package.size(), digest)) {
      std::fprintf(stderr, "hash failed\n");
      return 1;
    }
    check.push_back(Seconds(start));
    std::printf("run %d: extraction %.4f s, check %.5f s\n", run, extraction.back(), check.back());
  }
  RemoveTree(dest);
  const double e = Median(extraction);
  const double c = Median(check);
  std::printf("RESULT package %zu bytes: median extraction %.4f s, median check %.5f s, check/extraction %.2f %%\n",
              package.size(), e, c, 100.0 * c / e);
  return 0;
}
