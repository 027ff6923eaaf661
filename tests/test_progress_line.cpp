// The text of lfpack's progress line and how it is redrawn in place.
#include "tools/package_writer/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Checks progress text through a table of byte counts and elapsed seconds, then drives the
// redrawing object against a temporary file and examines the raw characters it wrote. The object
// must go out of scope before the file is read back and closed.
TEST(ProgressLine, TextShowsShareBytesRateAndTimeLeft) {
  struct Case {
    uint64_t encoded, total;
    double seconds;
    const char* want;
  };
  // Megabytes are 1,000,000 bytes, and the percentage rounds down: 19999999 of 20000000 is 99%
  // though it prints as 20.0 MB. At 1 MB/s, 7999 s left prints as 2h13m, dropping 19 s.
  const Case cases[] = {
      {0, 14895347, 0.0, "packing   0% 0.0 MB of 14.9 MB"},
      {0, 14895347, 1.5, "packing   0% 0.0 MB of 14.9 MB"},  // no rate before the first byte
      {5000000, 20000000, 2.0, "packing  25% 5.0 MB of 20.0 MB, 2.5 MB/s, 6s left"},
      {1000000, 200000000, 1.0, "packing   0% 1.0 MB of 200.0 MB, 1.0 MB/s, 3m19s left"},
      {1000000, 8000000000, 1.0, "packing   0% 1.0 MB of 8000.0 MB, 1.0 MB/s, 2h13m left"},
      {19999999, 20000000, 10.0, "packing  99% 20.0 MB of 20.0 MB, 2.0 MB/s, 0s left"},
      {20000000, 20000000, 10.0, "packing 100% 20.0 MB of 20.0 MB, 2.0 MB/s"},
      {0, 0, 0.0, "packing 100% 0.0 MB of 0.0 MB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lfpack::ProgressText(c.encoded, c.total, c.seconds), c.want);
  }
}

std::string Written(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  // An int keeps EOF distinct from a 0xFF byte.
  for (int ch; (ch = std::fgetc(f)) != EOF;) {
    text += static_cast<char>(ch);
  }
  return text;
}

TEST(ProgressLine, RedrawsInPlaceCoversLongerTextAndEndsWithOneNewline) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    lfpack::ProgressLine line(f);
    line.Update(0, 200000000);
    line.Update(200000000, 200000000);
    line.Finish();
    line.Finish();  // a second end draws nothing
  }
  const std::string text = Written(f);
  std::fclose(f);
  ASSERT_EQ(text.front(), '\r');
  // The first newline being the last character proves there is exactly one.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  const size_t second = text.find('\r', 1);
  ASSERT_NE(second, std::string::npos);
  const std::string first = text.substr(1, second - 1);
  // Minus 2 drops the second carriage return and the final newline.
  const std::string last = text.substr(second + 1, text.size() - second - 2);
  // Only the prefix is compared, since a rate would depend on real time.
  EXPECT_EQ(first.rfind("packing   0% 0.0 MB of 200.0 MB", 0), 0u) << first;
  EXPECT_EQ(last.rfind("packing 100% 200.0 MB of 200.0 MB", 0), 0u) << last;
  EXPECT_GE(last.size(), first.size()) << "the new text covers the old one";
}

TEST(ProgressLine, NothingDrawnNothingEnded) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    // Destruction is covered too, so neither it nor Finish may write a stray newline.
    lfpack::ProgressLine line(f);
    line.Finish();
  }
  EXPECT_EQ(Written(f), "");
  std::fclose(f);
}

}  // namespace
