// The stub's lines on standard error: UTF-8 bytes of the texts, and the exact --test-extract formats.
#include <gtest/gtest.h>

#include <string>

#include "stub/diagnostics.h"

namespace {

TEST(StubOutput, HeaderLine) {
  EXPECT_EQ(FormatHeaderLine(true, "", 4, 14811088, 28), "header ok=1 err= count=4 total=14811088 prop=28\n");
  // A failed read prints the reader's UTF-8 text as it is; a text left from a successful retry shows too.
  EXPECT_EQ(FormatHeaderLine(false, "文件头不是 LFPK", 0, 0, 0),
            "header ok=0 err=文件头不是 LFPK count=0 total=0 prop=0\n");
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
  // A name goes out up to its first zero byte, as a %hs conversion ends it.
  EXPECT_EQ(FormatEntryLine(3, std::string("cut\0off", 7), 1, 2), "  [3] cut size=1 off=2\n");
  EXPECT_EQ(FormatHeaderLine(false, std::string("a\0b", 3), 0, 0, 0), "header ok=0 err=a count=0 total=0 prop=0\n");
}

TEST(StubOutput, ExtractLine) {
  EXPECT_EQ(FormatExtractLine(true, L""), "extract ok=1 err=\n");
  EXPECT_EQ(FormatExtractLine(false, L"安装包不完整（1.0 MB / 14.1 MB）"),
            "extract ok=0 err=安装包不完整（1.0 MB / 14.1 MB）\n");
}

}  // namespace
