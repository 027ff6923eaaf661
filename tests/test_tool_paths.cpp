// The tools' conversion of text (tools/platform/paths.h), the same code in both builds: the strict
// conversions between UTF-8 and UTF-16 refuse every text that is not valid and give back every text that
// is, and paths keep the UTF-8 text they were made from.
#include "tools/platform/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The UTF-16 units of a wide string, for messages and comparisons the same in both builds.
std::vector<uint32_t> Units(const std::wstring& text) { return std::vector<uint32_t>(text.begin(), text.end()); }

std::wstring Wide(std::initializer_list<uint32_t> units) {
  std::wstring text;
  for (const uint32_t unit : units) {
    text += static_cast<wchar_t>(unit);
  }
  return text;
}

struct Pair {
  std::string utf8;
  std::wstring utf16;
};

// Valid text, both ways: every length of sequence and its bounds, a surrogate pair, a zero in the middle.
const Pair kValid[] = {
    {"", Wide({})},
    {"plain.exe", Wide({'p', 'l', 'a', 'i', 'n', '.', 'e', 'x', 'e'})},
    {std::string("a\0b", 3), Wide({'a', 0, 'b'})},
    {"\x7F", Wide({0x7F})},
    {"\xC2\x80", Wide({0x80})},
    {"\xDF\xBF", Wide({0x7FF})},
    {"\xE0\xA0\x80", Wide({0x800})},
    {"\xED\x9F\xBF", Wide({0xD7FF})},
    {"\xEE\x80\x80", Wide({0xE000})},
    {"\xEF\xBF\xBF", Wide({0xFFFF})},
    {"\xF0\x90\x80\x80", Wide({0xD800, 0xDC00})},
    {"\xF4\x8F\xBF\xBF", Wide({0xDBFF, 0xDFFF})},
    {"\xE5\xAE\x89\xE8\xA3\x85 \xF0\x9F\x93\xA6.exe", Wide({0x5B89, 0x88C5, ' ', 0xD83D, 0xDCE6, '.', 'e', 'x', 'e'})},
};

TEST(ToolPaths, ValidTextConvertsBothWays) {
  for (const Pair& c : kValid) {
    std::wstring wide = L"left over";
    EXPECT_TRUE(WideFromUtf8(c.utf8, wide)) << c.utf8;
    EXPECT_EQ(Units(wide), Units(c.utf16)) << c.utf8;
    std::string utf8 = "left over";
    EXPECT_TRUE(Utf8FromWide(c.utf16, utf8)) << c.utf8;
    EXPECT_EQ(utf8, c.utf8);
  }
}

TEST(ToolPaths, Utf8ThatIsNotValidIsRefused) {
  const std::string cases[] = {
      "\x80",                      // a continuation byte first
      "a\xFF",                     // a byte that is never UTF-8
      "\xC0\x80",                  // an overlong zero
      "\xC1\xBF",                  // an overlong two-byte form
      "\xE0\x9F\xBF",              // an overlong three-byte form
      "\xF0\x8F\xBF\xBF",          // an overlong four-byte form
      "\xED\xA0\x80",              // a high surrogate encoded
      "\xED\xBF\xBF",              // a low surrogate encoded
      "\xED\xA0\xBD\xED\xB2\xA6",  // a surrogate pair encoded one by one
      "\xF4\x90\x80\x80",          // above U+10FFFF
      "\xF5\x80\x80\x80",          // a lead byte past the last
      "\xE2\x82",                  // cut short at the end
      "\xE2\x82x",                 // cut short by another character
      "ok\xC3",                    // a lead byte last
  };
  for (const std::string& c : cases) {
    std::wstring wide = L"left over";
    EXPECT_FALSE(WideFromUtf8(c, wide)) << testing::PrintToString(c);
    EXPECT_TRUE(wide.empty()) << testing::PrintToString(c);
  }
}

TEST(ToolPaths, Utf16WithAnUnpairedSurrogateIsRefused) {
  const std::wstring cases[] = {
      Wide({0xD800}),                  // a high surrogate last
      Wide({'a', 0xDBFF, 'b'}),        // a high surrogate before another character
      Wide({0xD800, 0xD800, 0xDC00}),  // two high surrogates, the second one paired
      Wide({0xDC00}),                  // a low surrogate alone
      Wide({0xDC00, 0xD800}),          // the two in the wrong order
      Wide({'x', 0xDFFF}),             // a low surrogate after another character
  };
  for (const std::wstring& c : cases) {
    std::string utf8 = "left over";
    EXPECT_FALSE(Utf8FromWide(c, utf8)) << testing::PrintToString(Units(c));
    EXPECT_TRUE(utf8.empty()) << testing::PrintToString(Units(c));
  }
}

TEST(ToolPaths, PathsKeepTheirUtf8Text) {
  for (const Pair& c : kValid) {
    if (c.utf8.find('\0') != std::string::npos) {
      continue;  // no path holds a zero
    }
    EXPECT_EQ(Utf8FromPath(PathFromUtf8(c.utf8)), c.utf8);
    EXPECT_EQ(Utf8FromPath(PathFromUtf8("dir/" + c.utf8).filename()), c.utf8);
  }
}

}  // namespace
