// Encodes a file with the block encoder (tools/encoder) into a raw LZMA2 stream, for measuring block
// sizes and priming lengths.
//
//   bench_encode_blocks INPUT OUTPUT PRESET[e] DICTPROP THREADS [BLOCKSIZE PRIMESIZE]
//
// Without BLOCKSIZE and PRIMESIZE the regular layout for the input size is used (B and P below are then
// its first and second block's size and priming). Prints "blocks N block B prime P bytes S seconds T" to
// standard output; exit code 0 on success.
// THREADS 0 encodes the blocks one after another on this thread and prints instead
// "blocks N block B prime P bytes S cpu C makespan1 T1 makespan2 T2 makespan4 T4 makespan8 T8": the blocks'
// CPU time and, from each block's, how long 1, 2, 4 and 8 workers taking the blocks in order would take:
// figures that a machine busy with other work does not distort as it distorts wall times; then one line
// "block I size B prime P cpu C" per block.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lzma2/dict_prop.h"
#include "tools/encoder/block_encoder.h"
#include "tools/encoder/encoder.h"

namespace {

// The time `workers` workers need when each takes the next block in order as soon as it is free.
double Makespan(const std::vector<double>& times, size_t workers) {
  std::vector<double> freeAt(workers, 0.0);
  for (const double t : times) {
    auto it = std::min_element(freeAt.begin(), freeAt.end());
    *it += t;
  }
  return *std::max_element(freeAt.begin(), freeAt.end());
}

int Simulate(const std::vector<uint8_t>& input, const lfencoder::EncoderOptions& options,
             const lfencoder::LayoutSizes& sizes, const char* outPath) {
  const lfencoder::BlockPlan plan =
      lfencoder::PlanEncoding(input.size(), options.layout, Lzma2Dec_DictSize(options.dictProp));
  std::vector<uint8_t> stream;
  std::vector<double> times;
  std::atomic<uint64_t> encoded{0};
  lfencoder::BlockEncoder encoder;
  uint64_t offset = 0;
  for (size_t i = 0; i < plan.blocks.size(); ++i) {
    const lfencoder::Block& block = plan.blocks[i];
    lfencoder::BlockSettings settings;
    settings.level = options.preset;
    settings.extreme = options.extreme;
    settings.dictSize = plan.dictSizes[i];
    const uint64_t prime = plan.primeSizes[i];
    std::vector<uint8_t> out;
    std::string error;
    const std::clock_t start = std::clock();
    if (!encoder.Encode(input.data() + offset, block.size, prime, settings, out, encoded, error)) {
      std::fprintf(stderr, "encoding failed: %s\n", error.c_str());
      return 1;
    }
    times.push_back(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    stream.insert(stream.end(), out.begin(), out.end());
    offset += block.size;
  }
  stream.push_back(0x00);
  std::ofstream(outPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  std::printf(
      "blocks %zu block %llu prime %llu bytes %zu cpu %.3f makespan1 %.3f makespan2 %.3f makespan4 %.3f "
      "makespan8 %.3f\n",
      options.layout.size(), static_cast<unsigned long long>(sizes.blockSize),
      static_cast<unsigned long long>(sizes.primeSize), stream.size(), Makespan(times, 1), Makespan(times, 1),
      Makespan(times, 2), Makespan(times, 4), Makespan(times, 8));
  for (size_t i = 0; i < plan.blocks.size(); ++i) {
    std::printf("block %zu size %llu prime %llu cpu %.3f\n", i, static_cast<unsigned long long>(plan.blocks[i].size),
                static_cast<unsigned long long>(plan.primeSizes[i]), times[i]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 8) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT PRESET[e] DICTPROP THREADS [BLOCKSIZE PRIMESIZE]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  lfencoder::EncoderOptions options;
  const std::string preset = argv[3];
  options.preset = static_cast<uint32_t>(std::atoi(preset.c_str()));
  options.extreme = !preset.empty() && preset.back() == 'e';
  options.dictProp = static_cast<uint8_t>(std::atoi(argv[4]));
  options.threads = static_cast<unsigned>(std::atoi(argv[5]));
  lfencoder::LayoutSizes sizes;
  if (argc == 8) {
    sizes.blockSize = std::strtoull(argv[6], nullptr, 10);
    sizes.primeSize = std::strtoull(argv[7], nullptr, 10);
    options.layout = lfencoder::PlanBlocks(input.size(), sizes);
  } else {
    options.layout = lfencoder::RegularLayout(input.size());
    sizes.blockSize = options.layout.empty() ? 0 : options.layout[0].size;
    sizes.primeSize = options.layout.size() < 2 ? 0 : options.layout[1].primeSize;
  }
  if (options.threads == 0) {
    return Simulate(input, options, sizes, argv[2]);
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> out;
  std::string error;
  if (!lfencoder::EncodeBuffer(input.data(), input.size(), options, out, error)) {
    std::fprintf(stderr, "encoding failed: %s\n", error.c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ofstream(argv[2], std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  std::printf("blocks %zu block %llu prime %llu bytes %zu seconds %.3f\n", options.layout.size(),
              static_cast<unsigned long long>(sizes.blockSize), static_cast<unsigned long long>(sizes.primeSize),
              out.size(), seconds);
  return 0;
}
