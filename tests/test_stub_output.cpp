// The stub's lines on standard error: UTF-8 bytes of the texts, and the exact --test-extract formats.
#include <gtest/gtest.h>

#include <string>

#include "stub/console.h"
#include "stub/diagnostics.h"

namespace {

TEST(StubOutput, WideTextBecomesUtf8) {
  EXPECT_EQ(WideToUtf8(L""), "");
  EXPECT_EQ(WideToUtf8(L"dumped\n"), "dumped\n");
  EXPECT_EQ(WideToUtf8(L"用户取消"), "\xE7\x94\xA8\xE6\x88\xB7\xE5\x8F\x96\xE6\xB6\x88");
  // A surrogate pair becomes one four-byte sequence, an unpaired surrogate the replacement character.
  const std::wstring pair = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  EXPECT_EQ(WideToUtf8(pair), "\xF0\x9F\x98\x80");
  const std::wstring lone = {L'a', static_cast<wchar_t>(0xD800), L'b'};
  EXPECT_EQ(WideToUtf8(lone), "a\xEF\xBF\xBD" "b");
  // Like a %ls conversion, the text ends at its first zero unit.
  EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
}

TEST(StubOutput, HeaderLine) {
  EXPECT_EQ(FormatHeaderLine(true, "", 4, 14811088, 28), "header ok=1 err= count=4 total=14811088 prop=28\n");
  // A failed read prints the reader's UTF-8 text as it is; a text left from a successful retry shows too.
  EXPECT_EQ(FormatHeaderLine(false, "文件头不是 LFPK", 0, 0, 0), "header ok=0 err=文件头不是 LFPK count=0 total=0 prop=0\n");
  EXPECT_EQ(FormatHeaderLine(true, "索引被截断", 1, 18446744073709551615ull, 255),
            "header ok=1 err=索引被截断 count=1 total=18446744073709551615 prop=255\n");
}

TEST(StubOutput, EntryLine) {
  EXPECT_EQ(FormatEntryLine(0, "setupui.exe", 302080, 0), "  [0] setupui.exe size=302080 off=0\n");
  EXPECT_EQ(FormatEntryLine(12, "data/lang/zh-CN.txt", 0, 18446744073709551615ull),
            "  [12] data/lang/zh-CN.txt size=0 off=18446744073709551615\n");
  EXPECT_EQ(FormatEntryLine(1, "目录/文件.txt", 5, 7), "  [1] 目录/文件.txt size=5 off=7\n");
  // Stored bytes go out unchanged, also when they are not valid UTF-8.
  EXPECT_EQ(FormatEntryLine(2, "bad\xFF", 1, 2), "  [2] bad\xFF size=1 off=2\n");
}

TEST(StubOutput, ExtractLine) {
  EXPECT_EQ(FormatExtractLine(true, L""), "extract ok=1 err=\n");
  EXPECT_EQ(FormatExtractLine(false, L"安装包不完整（1.0 MB / 14.1 MB）"),
            "extract ok=0 err=安装包不完整（1.0 MB / 14.1 MB）\n");
}

}  // namespace
