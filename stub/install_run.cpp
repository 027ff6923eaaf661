#include "stub/install_run.h"

#include <vector>

#include "extract/callbacks.h"
#include "extract/extractor.h"
#include "extract/output_file.h"
#include "fsutil/path.h"
#include "fsutil/text.h"
#include "package/names.h"
#include "platform/quote_argument.h"
#include "platform/win32.h"
#include "stub/arguments.h"
#include "stub/error_reporter.h"
#include "stub/exit_code.h"
#include "stub/stage.h"
#include "workdir/workdir.h"

std::wstring BuildSetupUiCommandLine(const std::wstring& setupUiPath) {
  std::wstring commandLine = QuoteArgument(setupUiPath);
  CommandLineArguments arguments;
  for (int i = 1; i < arguments.Count(); ++i) {
    commandLine.push_back(L' ');
    commandLine += QuoteArgument(arguments.At(i));
  }
  return commandLine;
}

uint32_t RunInstall(const std::wstring& workDir) {
  // The embedded package is checked against its stored digest before anything is written.
  if (!StageDigestMatches()) {
    ReportError(L"安装程序文件损坏：内置的界面组件校验失败。\n\n请重新下载安装包。");
    RemoveWorkDir(workDir);
    return ExitCode::StageWriteFailed;
  }

  // The package is copied into the working directory, where the extractor reads it. Without a package to
  // copy the installer is damaged; a copy that cannot be created or written (a full disk) says so with the
  // system's error code.
  const std::wstring stagePath = JoinPath(workDir, kStageCopyFileName);
  DWORD writeError = 0;
  if (!WriteStageToFile(stagePath, writeError)) {
    ReportError(writeError == 0 ? std::wstring(L"安装程序文件损坏：找不到内置的界面组件。\n\n请重新下载安装包。")
                                : L"复制界面组件失败：" + WriteFailureText(writeError));
    RemoveWorkDir(workDir);
    return ExitCode::StageWriteFailed;
  }

  // Extraction; the copy is deleted at once, whatever the result.
  std::wstring error;
  const bool extracted = ExtractPackage(stagePath, workDir, ProgressCallback(), CancelCallback(), error);
  DeleteFileW(stagePath.c_str());
  if (!extracted) {
    ReportError(L"解压界面组件失败：" + error);
    RemoveWorkDir(workDir);
    return ExitCode::ExtractFailed;
  }

  // The setup UI must be a file at the top of the working directory.
  const std::wstring setupUiPath = JoinPath(workDir, kSetupUiFileName);
  const DWORD attributes = GetFileAttributesW(setupUiPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ReportError(L"安装程序不完整：缺少 setupui.exe。\n\n请重新下载安装包。");
    RemoveWorkDir(workDir);
    return ExitCode::SetupUiMissing;
  }

  // The setup UI's path and every argument of the stub, quoted, in a writable buffer (the process-creation
  // call may write into it).
  const std::wstring commandLine = BuildSetupUiCommandLine(setupUiPath);
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');

  // The setup UI starts in the working directory; the child inherits no handle and the stub's environment.
  STARTUPINFOW startup{};
  startup.cb = static_cast<DWORD>(sizeof(startup));
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(setupUiPath.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, workDir.c_str(),
                      &startup, &process)) {
    // On a failed launch the extracted files stay for inspection, and the message says where.
    const DWORD lastError = GetLastError();
    wchar_t text[128];
    FormatFixed(text, L"启动安装界面失败（错误码 %lu）。", static_cast<unsigned long>(lastError));
    ReportError(std::wstring(text) + L"\n\n临时目录已保留：" + workDir);
    return ExitCode::LaunchFailed;
  }

  // Wait for the setup UI without a time limit and pass its exit code on; a failed query leaves it at 0.
  // The working directory goes once it has ended.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  RemoveWorkDir(workDir);
  return exitCode;
}
