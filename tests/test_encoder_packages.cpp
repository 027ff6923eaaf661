// The package writer over the block encoder: a directory packed in memory (as `lfpack setup --from` does)
// and into a file (as `lfpack create` does) is the same bytes for any number of threads; the entries'
// files are read across block boundaries and must hold exactly their planned sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/lzma2_test_util.h"
#include "tools/encoder/block_layout.h"
#include "tools/package_writer/encode_entries.h"
#include "tools/package_writer/package_writer.h"

namespace {

namespace fs = std::filesystem;
using lzma2test::Bytes;

// Each instance owns one directory under the system temp directory, made on construction and
// deleted with everything in it on destruction. The name joins the object's address and the
// running test's name, so two instances alive in one process never share a directory.
class Scratch {
 public:
  Scratch() {
    path_ = fs::temp_directory_path() / ("lf-encoder-packages-" + std::to_string(reinterpret_cast<uintptr_t>(this)) +
                                         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The same address and test name can come up again in a later run, so whatever an interrupted
    // run left is removed before the directory is made.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload reports failure without a filesystem exception, which would end the
    // program if it left a destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

void Write(const fs::path& path, const Bytes& data) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the data is flushed
  // before a caller opens the file. Empty data still creates the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// An entry of the file at `path`, planned at `size` bytes, with the identity a listing would record.
lfpack::EntrySource FileEntry(const char* name, uint64_t size, const fs::path& path) {
  lfpack::EntrySource entry;
  entry.name = name;
  entry.size = size;
  entry.file = path;
  // Filled by the lookup but not compared with `size`, so a test can plan a wrong size for a file
  // whose identity is right.
  uint64_t actualSize = 0;
  std::string error;
  EXPECT_TRUE(LookAtRegularFile(path, entry.identity, actualSize, error)) << error;
  return entry;
}

Bytes ReadAll(const fs::path& path) {
  Bytes data;
  EXPECT_TRUE(lzma2test::ReadFileBytes(path.string(), data));
  return data;
}

TEST(EncoderPackages, SameBytesInMemoryAndInAFileForAnyThreadCount) {
  Scratch scratch;
  const fs::path dir = scratch.Path() / "payload";
  // Small primed blocks (the regular layout has them only above 16 MiB), boundaries inside b.txt and c.bin.
  constexpr uint64_t kBlock = 60000;
  Write(dir / "setupui.exe", lzma2test::TextBytes(static_cast<size_t>(kBlock / 2 + 1), 31));
  Write(dir / "a-empty", {});
  Write(dir / "sub" / "b.txt", lzma2test::TextBytes(static_cast<size_t>(kBlock / 2 + 777), 32));
  Write(dir / "sub" / "c.bin", lzma2test::RandomBytes(50001, 33));
  lfpack::PackOptions options;
  options.preset = 0;
  options.dictProp = 24;
  // The first argument is the sum of the file sizes: 30001 + 0 + 30777 + 50001 = 110779. Change a
  // size above and this sum must follow. In the order written above, b.txt covers bytes 30001 to
  // 60777, so a boundary at 60000 falls inside it.
  options.layout = lfencoder::PlanBlocks(kBlock + 777 + 1 + 50001, lfencoder::LayoutSizes{kBlock, kBlock / 2});
  // With a single block, extra threads would have nothing to divide and the comparisons below
  // would prove little.
  ASSERT_EQ(options.layout.size(), 2u);
  // The single-threaded result is the reference for the other two runs.
  options.threads = 1;
  Bytes one;
  std::string error;
  ASSERT_TRUE(lfpack::PackDirectory(dir, options, one, error)) << error;
  options.threads = 3;
  Bytes again;
  ASSERT_TRUE(lfpack::PackDirectory(dir, options, again, error)) << error;
  EXPECT_TRUE(again == one) << "3 threads in memory";
  options.threads = 2;
  // The package lies beside the payload directory, not in it, so it cannot become one of its own
  // inputs.
  const fs::path file = scratch.Path() / "t2.lfpk";
  ASSERT_TRUE(lfpack::CreatePackageFromDirectory(file, dir, options, error)) << error;
  EXPECT_TRUE(ReadAll(file) == one) << "2 threads into a file";
}

TEST(EncoderPackages, FilesThatNoLongerHoldTheirPlannedSizeAreRefused) {
  Scratch scratch;
  const fs::path a = scratch.Path() / "a.bin";
  const fs::path b = scratch.Path() / "b.bin";
  const fs::path empty = scratch.Path() / "empty.bin";
  Write(a, lzma2test::TextBytes(70000, 36));
  Write(b, lzma2test::TextBytes(50000, 37));
  Write(empty, {});
  struct Case {
    const char* name;
    uint64_t aSize, bSize, emptySize;
    const char* want;  // nullptr: accepted
  };
  // Each wrong plan is off by one byte, the smallest difference to notice. For `a`, which holds
  // 70000 bytes, a plan of 70001 runs out one byte early and 69999 leaves one byte over.
  const Case cases[] = {
      {"as planned", 70000, 50000, 0, nullptr},
      {"first file shorter than planned", 70001, 50000, 0, "file changed while being packed: a"},
      {"first file longer than planned", 69999, 50000, 0, "file changed while being packed: a"},
      {"last file shorter than planned", 70000, 50001, 0, "file changed while being packed: b"},
      {"last file longer than planned", 70000, 49999, 0, "file changed while being packed: b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty file sits between the other two, so reading has to pass an entry without bytes to
    // reach `b`.
    const std::vector<lfpack::EntrySource> entries = {FileEntry("a", c.aSize, a), FileEntry("e", c.emptySize, empty),
                                                      FileEntry("b", c.bSize, b)};
    lfpack::PackOptions options;
    options.preset = 0;
    options.threads = 2;
    Bytes out;
    const lfpack::ByteSink sink = [&out](const uint8_t* p, size_t n) {
      out.insert(out.end(), p, p + n);
      return true;
    };
    std::string error;
    const bool ok = lfpack::EncodeEntries(entries, options, sink, error);
    if (c.want == nullptr) {
      EXPECT_TRUE(ok) << error;
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.want);
    }
  }
  // An empty file at the end that has grown, and a file that is gone.
  Write(scratch.Path() / "grown.bin", Bytes{1, 2, 3});
  // The planned total of 70000 is used up by `a`, so the three bytes in grown.bin are noticed only
  // if an entry planned at zero is checked as well.
  std::vector<lfpack::EntrySource> entries = {FileEntry("a", 70000, a),
                                              FileEntry("grown", 0, scratch.Path() / "grown.bin")};
  std::string error;
  lfpack::PackOptions options;
  options.preset = 0;
  EXPECT_FALSE(lfpack::EncodeEntries(
      entries, options, [](const uint8_t*, size_t) { return true; }, error));
  EXPECT_EQ(error, "file changed while being packed: grown");
  // Only the path changes. The message expected below carries the entry's name, `grown`, and not
  // the file name.
  entries[1].file = scratch.Path() / "gone.bin";
  error.clear();
  EXPECT_FALSE(lfpack::EncodeEntries(
      entries, options, [](const uint8_t*, size_t) { return true; }, error));
  // Finding the prefix at position 0 means the message starts with it; the text after the colon is
  // left open.
  EXPECT_EQ(error.rfind("cannot open grown: ", 0), 0u) << error;
}

}  // namespace
