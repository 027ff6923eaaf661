// ReportError with "--auto" on the command line (this program runs with it): one UTF-8 line on standard
// error, "[stub] " + the text + "\n", and nothing else. The message-box side and the exact-match rule for
// the switch are covered end to end (tests/e2e), where the command line can vary.
#include <gtest/gtest.h>

#include <string>

#include "stub/error_reporter.h"

namespace {

std::string Reported(const std::wstring& text) {
  testing::internal::CaptureStderr();
  ReportError(text);
  std::string out;
  for (const char c : testing::internal::GetCapturedStderr()) {
    if (c != '\r') {
      out.push_back(c);
    }
  }
  return out;
}

TEST(ReportError, WritesOnePrefixedUtf8Line) {
  EXPECT_EQ(
      Reported(L"无法创建临时目录：\nC:\\T\\lfsetup-7\n\n请检查磁盘空间与权限，或换个临时目录（TEMP 环境变量）。"),
      "[stub] 无法创建临时目录：\nC:\\T\\lfsetup-7\n\n请检查磁盘空间与权限，或换个临时目录（TEMP 环境变量）。\n");
  EXPECT_EQ(Reported(L""), "[stub] \n");
  EXPECT_EQ(Reported(L"100% %s %ls"), "[stub] 100% %s %ls\n");
}

TEST(ReportError, EveryCallReportsAgain) { EXPECT_EQ(Reported(L"一") + Reported(L"二"), "[stub] 一\n[stub] 二\n"); }

}  // namespace
