// The tools' table of texts for the result codes of the package reader and the LZMA2 stream: every code
// has an English text of its own, printable ASCII only, and a refused path is shown as the tools show
// every path.
#include "tools/package_check/package_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "extract/fault_text.h"

namespace {

bool IsPrintableAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Every code but kNone, from the first after it to the last.
template <typename Fault>
void ExpectEnglishTextOfItsOwnForEveryFault(Fault last) {
  std::set<std::string> texts;
  for (int code = 1; code <= static_cast<int>(last); ++code) {
    const Fault fault = static_cast<Fault>(code);
    const std::string text = ToolText(fault);
    EXPECT_FALSE(text.empty()) << "code " << code;
    EXPECT_TRUE(IsPrintableAscii(text)) << "code " << code << ": " << text;
    EXPECT_TRUE(texts.insert(text).second) << "code " << code << " has the text of another: " << text;
    EXPECT_NE(text, StubText(fault)) << "code " << code;
  }
  EXPECT_EQ(texts.size(), static_cast<size_t>(last));
}

TEST(ToolText, EveryCodeHasAnEnglishTextOfItsOwnAndNoneHasNone) {
  ExpectEnglishTextOfItsOwnForEveryFault(kLastIndexFault);
  ExpectEnglishTextOfItsOwnForEveryFault(kLastLzma2Fault);
  EXPECT_STREQ(ToolText(IndexFault::kNone), "");
  EXPECT_STREQ(ToolText(Lzma2Fault::kNone), "");
  EXPECT_EQ(ToolText(IndexProblem{}), "");
}

TEST(ToolText, ARefusedPathIsShownQuotedAndEscaped) {
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {"a/../b", "path not allowed in a package: \"a/../b\""},
      {"", "path not allowed in a package: \"\""},
      {std::string("da\0ta/..", 8), "path not allowed in a package: \"da\\x00ta/..\""},
      {"\x1B[2J\\..", "path not allowed in a package: \"\\x1B[2J\\\\..\""},
      {"\xE6\x95\xB0/..", "path not allowed in a package: \"\xE6\x95\xB0/..\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToolText(IndexProblem{IndexFault::kBadPath, c.path}), c.text);
  }
  // The other faults carry no path.
  EXPECT_EQ(ToolText(IndexProblem{IndexFault::kBadMagic, ""}), "the header does not start with LFPK");
}

}  // namespace
