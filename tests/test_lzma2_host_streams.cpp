// Streams made on the Linux host by the xz tool (tests/support/lzma2_make_streams.py, run as a test
// fixture) decode to the expected bytes, fed whole and in pieces. This is how the Windows build, which
// has no encoder, meets real LZMA chunks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "extract/lzma2_stream.h"
#include "tests/support/lzma2_test_util.h"

namespace {

using lzma2test::Bytes;

TEST(Lzma2HostStreams, DecodeToTheExpectedBytesInAnyPieceSize) {
  const std::string dir = LF_LZMA2_STREAM_DIR;  // set by tests/lzma2.cmake: where the fixture writes
  Bytes listing;
  ASSERT_TRUE(lzma2test::ReadFileBytes(dir + "/streams.txt", listing)) << dir;
  std::istringstream lines(std::string(listing.begin(), listing.end()));
  std::string name;
  int prop = 0;
  int count = 0;
  while (lines >> name >> prop) {
    SCOPED_TRACE(name);
    Bytes stream, expected;
    ASSERT_TRUE(lzma2test::ReadFileBytes(dir + "/" + name + ".lzma2", stream));
    ASSERT_TRUE(lzma2test::ReadFileBytes(dir + "/" + name + ".out", expected));
    for (size_t piece : {size_t(0), size_t(1), size_t(7), size_t(4096), size_t(1) << 20}) {
      if (piece == 1 && stream.size() > 300000) continue;  // keeps the run short
      const lzma2test::DecodeResult r = lzma2test::DecodeInPieces(static_cast<uint8_t>(prop), stream, piece);
      ASSERT_TRUE(r.initOk) << r.error;
      EXPECT_TRUE(r.ok) << "piece " << piece << ": " << r.error;
      EXPECT_LE(r.largestBlock, kLzma2OutputBlockSize);
      EXPECT_EQ(r.out.size(), expected.size()) << "piece " << piece;
      EXPECT_TRUE(r.out == expected) << "piece " << piece;
    }
    ++count;
  }
  EXPECT_EQ(count, 10) << "every stream the fixture writes was decoded";
}

}  // namespace
