// The demonstration setup UI that the default package carries.
//
// It reports how it was started: its raw command line, its arguments as CommandLineToArgvW splits them,
// its current directory and the files beside it. The report goes, as JSON, to the file named by the
// environment variable LF_SETUPUI_REPORT when that is set, and as a short summary to standard error;
// started without either a report file or --auto, it also shows the summary in a box.
//
// Switches it understands among its arguments (all others are only reported):
//   --exit-code N   end with N (decimal, or hexadecimal after 0x; 32 bits) instead of 0
//   --wait-for F    after reporting, wait until a file or directory F exists (at most ten minutes)
//   --leave-process C  start the command line C (its program first) and leave it running
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "fsutil/path.h"
#include "fsutil/scoped_file.h"
#include "platform/win32.h"
#include "sample/setupui/host.h"
#include "sample/setupui/report.h"

namespace {

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  const ScopedFile file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) {
    return false;
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  return ok != FALSE && written == bytes.size();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  StartReport report;
  report.commandLine = GetCommandLineW();
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; argv != nullptr && i < count; ++i) {
    report.arguments.emplace_back(argv[i]);
  }
  if (argv != nullptr) {
    LocalFree(static_cast<HLOCAL>(argv));
  }

  bool automatic = false;
  std::wstring waitFor;
  std::wstring leaveProcess;
  for (size_t i = 1; i < report.arguments.size(); ++i) {
    const std::wstring& argument = report.arguments[i];
    if (argument == L"--auto") {
      automatic = true;
    } else if (argument == L"--exit-code" && i + 1 < report.arguments.size()) {
      report.exitCode = static_cast<uint32_t>(std::wcstoul(report.arguments[i + 1].c_str(), nullptr, 0));
    } else if (argument == L"--wait-for" && i + 1 < report.arguments.size()) {
      waitFor = report.arguments[i + 1];
    } else if (argument == L"--leave-process" && i + 1 < report.arguments.size()) {
      leaveProcess = report.arguments[i + 1];
    }
  }

  report.currentDirectory = CurrentDirectory();
  if (!report.arguments.empty()) {
    const size_t separator = FindLastSeparator(report.arguments[0]);
    report.programDirectory = separator == kNoPosition ? std::wstring(L".") : report.arguments[0].substr(0, separator);
  }
  report.files = ListFiles(report.programDirectory);

  const std::string summary = ReportSummary(report);
  std::fwrite(summary.data(), 1, summary.size(), stderr);
  std::fflush(stderr);
  const std::wstring reportPath = EnvironmentValue("LF_SETUPUI_REPORT");
  if (!reportPath.empty()) {
    WriteWholeFile(reportPath, ReportJson(report));
  } else if (!automatic) {
    MessageBoxW(nullptr, (L"演示安装界面已启动。\n\n目录：" + report.currentDirectory).c_str(),
                L"卢门福德 演示安装界面", MB_ICONINFORMATION | MB_OK);
  }

  // A process that outlives this one in the working directory (as a helper that a real setup UI starts
  // might), not waited for.
  if (!leaveProcess.empty()) {
    std::vector<wchar_t> commandLine(leaveProcess.begin(), leaveProcess.end());
    commandLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = static_cast<DWORD>(sizeof(startup));
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }

  // Polls for the signal file; the limit keeps a forgotten test from leaving a process behind for ever.
  for (unsigned waited = 0; !waitFor.empty() && waited < 600000; waited += 50) {
    if (GetFileAttributesW(waitFor.c_str()) != INVALID_FILE_ATTRIBUTES) {
      break;
    }
    Sleep(50);
  }
  return static_cast<int>(report.exitCode);
}
