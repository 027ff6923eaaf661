// The install run's failures before the launch, in a working directory the test chooses. This program
// runs with "--auto" on its command line, so every report is one line on standard error. Its STAGE is a
// package whose header announces version 2 (the parser refuses it). The launch and the child's exit code
// are covered end to end (tests/e2e).
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"
#include "stub/exit_code.h"
#include "stub/install_run.h"
#include "tests/support/file_checks.h"
#include "tests/support/temp_dir.h"

namespace {

using lftest::Exists;

std::string WithoutCarriageReturns(std::string text) {
  std::string out;
  for (const char c : text) {
    if (c != '\r') {
      out.push_back(c);
    }
  }
  return out;
}

TEST(InstallRun, StageCopyNotWritableReportsAndRemovesTheWorkDir) {
  lftest::TempDir temp;
  const std::wstring workDir = temp.File(L"lfsetup-4242");
  ASSERT_TRUE(CreateDirectoryW(workDir.c_str(), nullptr));
  // A directory where the package copy should go: the copy cannot be created.
  ASSERT_TRUE(CreateDirectoryW((workDir + L"\\stage.lfpk").c_str(), nullptr));

  testing::internal::CaptureStderr();
  const uint32_t code = RunInstall(workDir);
  const std::string err = WithoutCarriageReturns(testing::internal::GetCapturedStderr());

  // The package is there: the report is the failed copy with the system's code (ERROR_ACCESS_DENIED).
  EXPECT_EQ(code, ExitCode::StageWriteFailed);
  EXPECT_EQ(err, "[stub] 复制界面组件失败：写入失败（错误码 5，磁盘满了？）\n");
  EXPECT_FALSE(Exists(workDir));
}

TEST(InstallRun, ExtractionFailureReportsTheExtractorsTextAndRemovesTheWorkDir) {
  lftest::TempDir temp;
  const std::wstring workDir = temp.File(L"临时 目录");
  ASSERT_TRUE(CreateDirectoryW(workDir.c_str(), nullptr));

  testing::internal::CaptureStderr();
  const uint32_t code = RunInstall(workDir);
  const std::string err = WithoutCarriageReturns(testing::internal::GetCapturedStderr());

  EXPECT_EQ(code, ExitCode::ExtractFailed);
  EXPECT_EQ(err, "[stub] 解压界面组件失败：安装包格式版本不支持\n");
  EXPECT_FALSE(Exists(workDir));
}

// The process's own arguments (here only "--auto") follow the quoted setup UI path, each quoted.
TEST(InstallRun, ChildCommandLineForwardsEveryArgument) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  ASSERT_NE(argv, nullptr);
  LocalFree(static_cast<HLOCAL>(argv));
  ASSERT_EQ(count, 2) << "run this program with the single argument --auto";
  EXPECT_EQ(BuildSetupUiCommandLine(L"C:\\T\\lfsetup-1\\setupui.exe"), L"\"C:\\T\\lfsetup-1\\setupui.exe\" \"--auto\"");
  EXPECT_EQ(BuildSetupUiCommandLine(L"D:\\x\\"), L"\"D:\\x\\\\\" \"--auto\"");
}

}  // namespace
