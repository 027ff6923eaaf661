#include "stub/startup.h"

#include <string>

#include "platform/win32.h"
#include "stub/arguments.h"
#include "stub/diagnostics.h"
#include "stub/error_reporter.h"
#include "stub/exit_code.h"
#include "stub/install_run.h"
#include "workdir/workdir.h"

namespace {

// True when another stub of this logon already runs. The mutex handle is deliberately never closed:
// the system releases it when this process ends, so it guards the whole run.
bool AnotherInstanceRuns() {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Local\\LumenfoldSetupRunning");
  return mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

uint32_t RunStub() {
  // Only one stub per logon runs at a time; the notice does not go through ReportError, so --auto does not hide it.
  if (AnotherInstanceRuns()) {
    MessageBoxW(nullptr, L"安装程序已经在运行了。", L"卢门福德", MB_ICONINFORMATION | MB_OK);
    return ExitCode::Ok;
  }

  // The working directory is made first, whatever the mode.
  const std::wstring workDir = MakeWorkDirPath();
  if (!CreateWorkDir(workDir)) {
    ReportError(L"无法创建临时目录：\n" + workDir + L"\n\n请检查磁盘空间与权限，或换个临时目录（TEMP 环境变量）。");
    return ExitCode::WorkDirFailed;
  }

  // --dump-stage followed by a file name, anywhere on the command line (the first such place wins).
  {
    CommandLineArguments arguments;
    for (int i = 1; i + 1 < arguments.Count(); ++i) {
      if (arguments.Is(i, L"--dump-stage")) {
        const std::wstring file = arguments.At(i + 1);
        arguments.Release();
        return RunDumpStage(file);
      }
    }
  }

  // --test-extract only as the first argument, and only with a package and a destination after it.
  {
    CommandLineArguments arguments;
    if (arguments.Count() >= 4 && arguments.Is(1, L"--test-extract")) {
      const std::wstring package = arguments.At(2);
      const std::wstring destination = arguments.At(3);
      return RunTestExtract(package, destination);
    }
  }

  // Otherwise the install run, after the leftovers of killed earlier runs are cleared away.
  RemoveLeftoverWorkDirs(workDir);
  return RunInstall(workDir);
}
