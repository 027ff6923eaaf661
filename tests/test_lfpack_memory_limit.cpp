// `--memory-limit`: lfpack lowers its thread count so that the encoder's estimated memory stays within
// the limit, says so in one line unless --quiet, and packs the same bytes as on one thread; a limit that
// even one thread does not fit is refused before any work.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/lfpack_run.h"
#include "tests/small_executable.h"
#include "tools/encoder/memory_estimate.h"
#include "tools/lfpack/options.h"

namespace {

using lfrun::Lfpack;
using lfrun::ScratchDir;

constexpr uint64_t kMiB = 1024 * 1024;

// A few numbered lines, then zeros: quick to encode at preset 0.
std::string Lines(uint64_t size, const std::string& word) {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    text += word + " " + std::to_string(i * 7919 % 100003) + "\n";
  }
  text.resize(size, '\0');
  return text;
}

std::string StubWithStage() {
  const smallexe::Bytes image = smallexe::MakeImage(smallexe::SmallTable());
  return std::string(image.begin(), image.end());
}

// Inputs above 16 MiB are cut into blocks, one worker each: the count is lowered to the most workers
// whose estimate fits.
TEST(LfpackMemoryLimit, ThreadsAreLoweredToFitAndTheBytesStayTheSame) {
  ScratchDir dir;
  // Four blocks at preset 0 (the regular layout above 128 MiB: about 32 MiB each, the first larger),
  // starting inside files.
  const uint64_t sizes[] = {100 * kMiB, 29 * kMiB + 3, 7};
  dir.Write("payload/setupui.exe", Lines(sizes[0], "setup"));
  dir.Write("payload/data/a.txt", Lines(sizes[1], "data"));
  dir.Write("payload/data/b.txt", Lines(sizes[2], "b"));
  dir.Write("stub.exe", StubWithStage());
  lfencoder::EncoderOptions encoder;
  encoder.preset = 0;  // and the default dictionary property, as lfpack passes them
  encoder.dictProp = lfpack::PackOptions{}.dictProp;
  const uint64_t input = sizes[0] + sizes[1] + sizes[2];
  ASSERT_EQ(lfencoder::EstimateEncoderMemoryParts(encoder, input).blocks, 4u);
  const auto within = [&](unsigned threads, int64_t adjust) {
    return std::to_string(lfencoder::EstimateEncoderMemory(encoder, input, threads) + static_cast<uint64_t>(adjust));
  };

  const lfrun::Result one = Lfpack({"create", dir / "one.lfpk", dir / "payload", "--preset", "0", "--threads", "1"});
  ASSERT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(lfrun::WithoutSummary(one.err), "");
  const std::string reference = lfrun::ReadText(dir / "one.lfpk");

  struct Case {
    std::vector<std::string> options;
    std::string notice;
  };
  const Case cases[] = {
      {{"--threads", "3", "--memory-limit", within(2, 0)}, "lfpack: using 2 threads of 3: memory\n"},
      {{"--threads", "3", "--memory-limit", within(3, -1)}, "lfpack: using 2 threads of 3: memory\n"},
      {{"--threads", "3", "--memory-limit", within(2, -1)}, "lfpack: using 1 thread of 3: memory\n"},
      {{"--threads", "2", "--memory-limit", within(1, 0)}, "lfpack: using 1 thread of 2: memory\n"},
      {{"--threads", "2", "--memory-limit", within(1, 0), "--quiet"}, ""},
      // The limit also bounds what the encoder would otherwise take: one thread per block at most.
      {{"--threads", "4", "--memory-limit", within(4, 0)}, ""},
      {{"--threads", "8", "--memory-limit", within(4, 0)}, ""},
      {{"--threads", "8", "--memory-limit", within(4, -1)}, "lfpack: using 3 threads of 8: memory\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"create", dir / "p.lfpk", dir / "payload", "--preset", "0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const lfrun::Result result = Lfpack(args);
    SCOPED_TRACE(testing::PrintToString(c.options));
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(lfrun::WithoutSummary(result.err), c.notice);
    EXPECT_TRUE(lfrun::ReadText(dir / "p.lfpk") == reference) << "the bytes do not depend on the threads";
  }

  // lfpack setup --from: the same lowering, told under its own name.
  const lfrun::Result setupOne = Lfpack({"setup", dir / "one.exe", "--stub", dir / "stub.exe", "--from",
                                         dir / "payload", "--preset", "0", "--threads", "1"});
  ASSERT_EQ(setupOne.code, 0) << setupOne.err;
  EXPECT_EQ(lfrun::WithoutSummary(setupOne.err), "");
  const lfrun::Result setup = Lfpack({"setup", dir / "low.exe", "--stub", dir / "stub.exe", "--from", dir / "payload",
                                      "--preset", "0", "--threads", "3", "--memory-limit", within(2, -1)});
  EXPECT_EQ(setup.code, 0);
  EXPECT_EQ(lfrun::WithoutSummary(setup.err), "lfpack setup: using 1 thread of 3: memory\n");
  EXPECT_TRUE(lfrun::ReadText(dir / "low.exe") == lfrun::ReadText(dir / "one.exe"));
}

// Up to 16 MiB the input is one solid block on one worker, whose match finder runs in a second thread
// from 2 threads on at the binary tree's levels (5 to 9): that thread's memory is what a limit can take
// away, lowering any count to 1; more threads than 2 cost nothing more.
TEST(LfpackMemoryLimit, ASolidBlockLosesItsMatchFinderThreadToTheLimit) {
  ScratchDir dir;
  const uint64_t size = 2 * kMiB;
  dir.Write("payload/setupui.exe", Lines(size, "setup"));
  lfencoder::EncoderOptions encoder;
  encoder.preset = 5;
  encoder.dictProp = lfpack::PackOptions{}.dictProp;
  ASSERT_EQ(lfencoder::EstimateEncoderMemoryParts(encoder, size).blocks, 1u);
  ASSERT_LT(lfencoder::EstimateEncoderMemory(encoder, size, 1), lfencoder::EstimateEncoderMemory(encoder, size, 2));
  const auto within = [&](unsigned threads, int64_t adjust) {
    return std::to_string(lfencoder::EstimateEncoderMemory(encoder, size, threads) + static_cast<uint64_t>(adjust));
  };
  const lfrun::Result one = Lfpack({"create", dir / "one.lfpk", dir / "payload", "--preset", "5", "--threads", "1"});
  ASSERT_EQ(one.code, 0) << one.err;
  const std::string reference = lfrun::ReadText(dir / "one.lfpk");
  struct Case {
    std::vector<std::string> options;
    std::string notice;
  };
  const Case cases[] = {
      {{"--threads", "2", "--memory-limit", within(2, 0)}, ""},
      {{"--threads", "64", "--memory-limit", within(2, 0)}, ""},
      {{"--threads", "64", "--memory-limit", within(2, -1)}, "lfpack: using 1 thread of 64: memory\n"},
      {{"--threads", "2", "--memory-limit", within(1, 0)}, "lfpack: using 1 thread of 2: memory\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"create", dir / "p.lfpk", dir / "payload", "--preset", "5"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const lfrun::Result result = Lfpack(args);
    SCOPED_TRACE(testing::PrintToString(c.options));
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(lfrun::WithoutSummary(result.err), c.notice);
    EXPECT_TRUE(lfrun::ReadText(dir / "p.lfpk") == reference) << "the bytes do not depend on the threads";
  }
}

// One thread that needs more than the limit is refused before packing starts (exit 1, whatever --quiet
// says): the line names what one thread needs, in MiB rounded up, and what lowers it. Nothing is written.
TEST(LfpackMemoryLimit, ALimitThatOneThreadDoesNotFitIsRefused) {
  ScratchDir dir;
  const uint64_t size = 3 * kMiB + 5;
  dir.Write("payload/setupui.exe", Lines(size, "setup"));
  dir.Write("stub.exe", StubWithStage());
  lfencoder::EncoderOptions encoder;
  encoder.preset = 9;
  encoder.dictProp = 26;
  const uint64_t one = lfencoder::EstimateEncoderMemory(encoder, size, 1);
  ASSERT_GT(one, 32 * kMiB);  // preset 9's tables for a dictionary of the input's size
  const std::string need = std::to_string((one + kMiB - 1) / kMiB) + " MiB";
  const std::string text = "packing this needs " + need +
                           " of memory on one thread, more than --memory-limit allows; a smaller --dict-prop or "
                           "--preset lowers it\n";
  for (const std::string& limit : {std::string("1KiB"), std::string("1"), std::to_string(one - 1)}) {
    for (const bool quiet : {false, true}) {
      for (const auto& [prefix, command] :
           {std::pair<std::string, std::vector<std::string>>{"lfpack: ", {"create", dir / "p.lfpk", dir / "payload"}},
            {"lfpack setup: ", {"setup", dir / "s.exe", "--stub", dir / "stub.exe", "--from", dir / "payload"}}}) {
        std::vector<std::string> args = command;
        for (const char* option : {"--preset", "9", "--dict-prop", "26", "--threads", "2", "--memory-limit"}) {
          args.push_back(option);
        }
        args.push_back(limit);
        if (quiet) {
          args.push_back("--quiet");
        }
        const lfrun::Result result = Lfpack(args);
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, prefix + text);
      }
    }
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"payload", "stub.exe"}));
  // Exactly one thread's need is enough.
  const lfrun::Result fits = Lfpack({"create", dir / "p.lfpk", dir / "payload", "--preset", "9", "--dict-prop", "26",
                                     "--threads", "2", "--memory-limit", std::to_string(one)});
  EXPECT_EQ(fits.code, 0) << fits.err;
  EXPECT_EQ(lfrun::WithoutSummary(fits.err), "lfpack: using 1 thread of 2: memory\n");
}

// Sizes are bytes, KiB, MiB or GiB; anything else is a command-line error of both commands that pack
// (exit 2, one line, nothing written).
TEST(LfpackMemoryLimit, SizesInBytesKiBMiBAndGiB) {
  ScratchDir dir;
  dir.Write("payload/setupui.exe", "MZ");
  dir.Write("stub.exe", StubWithStage());
  struct Case {
    const char* text;
    bool ok;
    uint64_t bytes;
  };
  const Case cases[] = {
      {"1", true, 1},
      {"4096", true, 4096},
      {"3KiB", true, 3 * 1024},
      {"512MiB", true, 512 * kMiB},
      {"2GiB", true, 2048 * kMiB},
      {"0012MiB", true, 12 * kMiB},
      {"18446744073709551615", true, UINT64_MAX},
      {"17179869183GiB", true, 17179869183ull << 30},
      {"17179869184GiB", false, 0},
      {"18446744073709551616", false, 0},
      {"0", false, 0},
      {"0KiB", false, 0},
      {"", false, 0},
      {"MiB", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {" 1", false, 0},
      {"1 MiB", false, 0},
      {"1.5GiB", false, 0},
      {"1mib", false, 0},
      {"1MB", false, 0},
      {"1M", false, 0},
      {"1KiBx", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    uint64_t bytes = 0;
    EXPECT_EQ(lfpack::ParseSize(c.text, bytes), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
      continue;
    }
    for (const auto& [command, args] :
         {std::pair<std::string, std::vector<std::string>>{"lfpack", {"create", dir / "p.lfpk", dir / "payload"}},
          {"lfpack setup", {"setup", dir / "s.exe", "--stub", dir / "stub.exe", "--from", dir / "payload"}}}) {
      for (const bool valueGiven : {true, false}) {
        std::vector<std::string> all = args;
        all.push_back("--memory-limit");
        if (valueGiven) {
          all.push_back(c.text);
        }
        const lfrun::Result result = Lfpack(all);
        EXPECT_EQ(result.code, 2) << command << " \"" << c.text << '"';
        const std::string text =
            valueGiven ? ": --memory-limit must be a size" : ": option --memory-limit lacks its value";
        EXPECT_EQ(result.err.rfind(command + text, 0), 0u) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
      }
    }
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"payload", "stub.exe"}));
}

}  // namespace
