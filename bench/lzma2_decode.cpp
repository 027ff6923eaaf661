// Decodes a raw LZMA2 stream file through Lzma2Stream, read in 1 MiB pieces as the extractor reads a
// package, with a sink that discards the bytes (or, with --write, writes them to standard output so a
// run can be checked against the original).
//
//   bench_lzma2_decode STREAM DICTPROP [--write]
//
// Prints the decoded byte count and the decoding time to standard error; exit code 0 on success.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extract/lzma2_stream.h"
#include "tools/package_check/package_texts.h"

int main(int argc, char** argv) {
  if (argc < 3 || (argc == 4 && std::strcmp(argv[3], "--write") != 0) || argc > 4) {
    std::fprintf(stderr, "usage: %s STREAM DICTPROP [--write]\n", argv[0]);
    return 2;
  }
  const bool write = argc == 4;
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  Lzma2Stream stream;
  if (!stream.Init(static_cast<uint8_t>(std::atoi(argv[2])))) {
    std::fprintf(stderr, "init failed: %s\n", ToolText(stream.lastFault));
    return 1;
  }
  uint64_t decoded = 0;
  const DecodedBlockSink sink = [&decoded, write](const uint8_t* data, uint64_t size) {
    decoded += size;
    return !write || std::fwrite(data, 1, size, stdout) == size;
  };
  std::vector<uint8_t> piece(size_t(1) << 20);
  for (;;) {
    const size_t n = std::fread(piece.data(), 1, piece.size(), in);
    if (n == 0) break;
    if (!stream.Feed(piece.data(), n, sink)) {
      std::fprintf(stderr, "decode failed: %s\n", ToolText(stream.lastFault));
      return 1;
    }
  }
  const bool readError = std::ferror(in) != 0;
  std::fclose(in);
  if (readError) {
    std::fprintf(stderr, "read error\n");
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "decoded %llu bytes in %.3f s\n", static_cast<unsigned long long>(decoded), seconds);
  return 0;
}
