// QuoteArgument: the standard quoting, so that CommandLineToArgvW in the child gives every argument back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/quote_argument.h"
#include "platform/win32.h"

namespace {

struct QuoteCase {
  std::wstring argument;
  std::wstring quoted;
};

// Backslashes count double before a quote only; elsewhere they are copied as they are.
const QuoteCase kCases[] = {
    {L"", L"\"\""},
    {L"--auto", L"\"--auto\""},
    {L"D:\\My Files\\a.cfg", L"\"D:\\My Files\\a.cfg\""},
    {L"word \"quoted\"", L"\"word \\\"quoted\\\"\""},
    {L"D:\\out\\", L"\"D:\\out\\\\\""},
    {L"a\\\\", L"\"a\\\\\\\\\""},
    {L"a\\\"b", L"\"a\\\\\\\"b\""},
    {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
    {L"\\\\server\\share\\dir", L"\"\\\\server\\share\\dir\""},
    {L"\\", L"\"\\\\\""},
    {L"\"", L"\"\\\"\""},
    {L"tab\there", L"\"tab\there\""},
    {L"卢门福德 安装", L"\"卢门福德 安装\""},
};

TEST(QuoteArgument, QuotesEveryArgumentTheStandardWay) {
  for (const QuoteCase& c : kCases) {
    EXPECT_EQ(QuoteArgument(c.argument), c.quoted) << "argument of " << c.argument.size() << " units";
  }
}

// What the child sees: the quoted setup UI path and the quoted arguments, split by the system's parser.
TEST(QuoteArgument, CommandLineToArgvWGivesEveryArgumentBack) {
  const std::vector<std::wstring> arguments = {
      L"--auto",
      L"",
      L"D:\\out\\",
      L"a\\\\",
      L"a\\\"b",
      L"say \"hi\" \\\"x\\\"\\",
      L"C:\\Program Files\\",
      L"tab\there",
      L" leading and trailing ",
      L"卢门福德\\",
      L"\\\\\\\"",
      L"plain",
      L"",
      L"\"\"",
  };
  std::wstring commandLine = QuoteArgument(L"C:\\Temp\\lfsetup-4242\\setupui.exe");
  for (const std::wstring& argument : arguments) {
    commandLine += L" " + QuoteArgument(argument);
  }
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &count);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1);
  EXPECT_EQ(std::wstring(argv[0]), L"C:\\Temp\\lfsetup-4242\\setupui.exe");
  for (size_t i = 0; i < arguments.size(); ++i) {
    EXPECT_EQ(std::wstring(argv[i + 1]), arguments[i]) << "argument " << i;
  }
  LocalFree(static_cast<HLOCAL>(argv));
}

}  // namespace
