#include "encoding/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(Decimal, DigitsOnlyUpToTheLimit) {
  const struct {
    const char* text;
    uint64_t max;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"0", 0, true, 0},
      {"9", 9, true, 9},
      {"10", 9, false, 0},
      {"5", 3, false, 0},  // a digit above a limit below 9
      {"007", 9, true, 7},
      {"0000000000000000000000000042", 42, true, 42},  // leading zeros, however many
      {"4294967295", 0xFFFFFFFFu, true, 0xFFFFFFFFu},
      {"4294967296", 0xFFFFFFFFu, false, 0},
      {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, false, 0},
      {"", 9, false, 0},
      {"+1", 9, false, 0},
      {"-1", 9, false, 0},
      {" 1", 9, false, 0},
      {"1 ", 9, false, 0},
      {"1a", 99, false, 0},
      {"0x1", 99, false, 0},
      {"1.0", 99, false, 0},
      {"\xD9\xA3", 99, false, 0},  // ARABIC-INDIC DIGIT THREE
  };
  for (const auto& c : cases) {
    uint64_t value = 12345;
    EXPECT_EQ(ParseDecimal(c.text, c.max, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 12345) << c.text << (c.ok ? "" : ": changed by a refused text");
    // The same judgement of the same characters as wide text (the stub's names of its working folders).
    const std::string narrow = c.text;
    const std::wstring wide(narrow.begin(), narrow.end());
    uint64_t wideValue = 12345;
    EXPECT_EQ(ParseDecimal<wchar_t>(wide, c.max, wideValue), c.ok) << c.text;
    EXPECT_EQ(wideValue, value) << c.text;
  }
}

}  // namespace
