// Writes packages whose LZMA2 stream is made of several blocks of the block encoder (tools/encoder), with
// chosen block boundaries, for test_multi_block_packages on both builds. Runs on the host (it needs
// liblzma). For each case NAME in DIR:
//   NAME.lfpk        the package
//   NAME.manifest    one line per entry: its path (the expected content is NAME.expected/PATH)
//   NAME.blocks      one line per block: the decoded offset where it starts and "reset" (the block
//                    starts with a dictionary reset) or "keep" (state reset and new properties only)
//
//   make_multi_block_packages DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lzma2/dict_prop.h"
#include "tests/support/lzma2_test_util.h"
#include "tests/support/package_builder.h"
#include "tools/encoder/block_layout.h"
#include "tools/encoder/encoder.h"

namespace {

namespace fs = std::filesystem;
using lzma2test::Bytes;

struct Case {
  std::string name;
  std::vector<std::pair<std::string, Bytes>> entries;
  std::vector<lfencoder::Block> layout;
};

Bytes Slice(const Bytes& from, size_t size) {
  return Bytes(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(size));
}

std::vector<Case> Cases() {
  const Bytes text = lzma2test::TextBytes(400000, 21);
  const Bytes text2 = lzma2test::TextBytes(250000, 22);
  const Bytes random = lzma2test::RandomBytes(140000, 23);
  std::vector<Case> cases;
  // One block: the solid stream of the regular layout for inputs this small.
  cases.push_back({"solid", {{"setupui.exe", text}, {"data/more.txt", text2}}, {{650000, 0}}});
  // Three blocks, each after the first primed with all the input before it.
  cases.push_back(
      {"primed", {{"setupui.exe", text}, {"data/more.txt", text2}}, {{200000, 0}, {200000, 200000}, {250000, 400000}}});
  // A block in the middle that starts afresh (dictionary reset), then a primed one after it.
  cases.push_back(
      {"unprimed_middle", {{"setupui.exe", text}, {"b.txt", text2}}, {{150000, 0}, {150000, 0}, {350000, 120000}}});
  // An incompressible first block (stored chunks), then text primed with those bytes.
  cases.push_back({"stored_first", {{"noise.bin", random}, {"setupui.exe", text}}, {{140000, 0}, {400000, 140000}}});
  // Empty entries first, at a block boundary and last.
  cases.push_back(
      {"empty_entries",
       {{"a-empty", {}}, {"setupui.exe", Slice(text, 100000)}, {"m-empty", {}}, {"n.txt", text2}, {"z-empty", {}}},
       {{100000, 0}, {250000, 100000}}});
  // Block boundaries at odd offsets inside an entry, priming shorter than the input before them.
  cases.push_back({"odd_boundaries",
                   {{"setupui.exe", text}, {"x.txt", text2}},
                   {{123457, 0}, {99999, 65537}, {276543, 77777}, {150001, 3}}});
  return cases;
}

bool WriteAll(const fs::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

bool WriteCase(const fs::path& dir, const Case& c, uint8_t dictProp) {
  Bytes input;
  lftest::PackageBuilder builder;
  builder.dictProp = dictProp;
  std::string manifest;
  const fs::path expected = dir / (c.name + ".expected");
  for (const auto& [path, content] : c.entries) {
    builder.Add(path, content);
    input.insert(input.end(), content.begin(), content.end());
    manifest += path + "\n";
    fs::create_directories((expected / path).parent_path());
    if (!WriteAll(expected / path, content.data(), content.size())) {
      return false;
    }
  }
  lfencoder::EncoderOptions options;
  options.dictProp = dictProp;
  options.threads = 2;
  options.layout = c.layout;
  Bytes stream;
  std::string error;
  if (!lfencoder::EncodeBuffer(input.data(), input.size(), options, stream, error)) {
    std::fprintf(stderr, "%s: %s\n", c.name.c_str(), error.c_str());
    return false;
  }
  builder.data = stream;
  std::string blocks;
  std::string layout;  // "size primeSize" per block, for re-encoding the case on the other build
  for (const lfencoder::Block& block : c.layout) {
    layout += std::to_string(block.size) + " " + std::to_string(block.primeSize) + "\n";
  }
  uint64_t offset = 0;
  uint64_t sinceReset = 0;
  for (const lfencoder::Block& block : c.layout) {
    const uint32_t dict = lfencoder::EncoderDictSize(block, Lzma2Dec_DictSize(dictProp));
    const bool primed = lfencoder::EffectivePrimeSize(block, sinceReset, dict) > 0;
    blocks += std::to_string(offset) + (primed ? " keep\n" : " reset\n");
    sinceReset = (primed ? sinceReset : 0) + block.size;
    offset += block.size;
  }
  const Bytes package = builder.Build();
  return WriteAll(dir / (c.name + ".lfpk"), package.data(), package.size()) &&
         WriteAll(dir / (c.name + ".manifest"), manifest.data(), manifest.size()) &&
         WriteAll(dir / (c.name + ".blocks"), blocks.data(), blocks.size()) &&
         WriteAll(dir / (c.name + ".layout"), layout.data(), layout.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  std::string names;
  for (const Case& c : Cases()) {
    if (!WriteCase(dir, c, 20)) {
      std::fprintf(stderr, "cannot write the case %s\n", c.name.c_str());
      return 1;
    }
    names += c.name + "\n";
  }
  return WriteAll(dir / "cases", names.data(), names.size()) ? 0 : 1;
}
