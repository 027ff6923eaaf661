// What both builds' RunProgram do alike (tools/platform/run_program.cpp): the error output kept is the
// last kKeptErrorOutput bytes of everything the program wrote, however it came in pieces.
#include "tools/platform/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RunProgram, KeepsTheLastBytesOfTheErrorOutput) {
  const size_t limit = kKeptErrorOutput;
  struct Case {
    const char* name;
    std::vector<size_t> pieces;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"a few bytes", {5, 0, 7}},
      {"exactly the limit", {limit}},
      {"one byte past it in one piece", {limit + 1}},
      {"one byte past it in two", {limit, 1}},
      {"far past it in small pieces", {1000, 4096, 4096, 4096, 4096, 4096, 3}},
      {"a piece larger than the limit after others", {100, 3 * limit + 17, 2}},
  };
  for (const Case& c : cases) {
    std::string written;  // every byte, each telling its position
    std::string kept;
    for (const size_t n : c.pieces) {
      std::string piece;
      for (size_t i = 0; i < n; ++i) {
        piece += static_cast<char>('a' + (written.size() + i) % 23);
      }
      written += piece;
      KeepErrorOutput(kept, piece.data(), piece.size());
      ASSERT_LE(kept.size(), kKeptErrorOutput) << c.name;
    }
    const size_t from = written.size() > kKeptErrorOutput ? written.size() - kKeptErrorOutput : 0;
    EXPECT_EQ(kept, written.substr(from)) << c.name;
  }
}

}  // namespace
