// Test launcher for the Windows build (runs under Wine): starts one program with an exact command line
// and environment, and prints its process id and its full 32-bit exit code on standard output. Under
// Wine the Unix exit status of a program keeps only 8 bits; this program reads the code with
// GetExitCodeProcess.
//
//   launcher.exe [--env HEX=HEX]... [--resume-after HEX] --app HEX --command-line HEX
//
// Every text is given as the hexadecimal form of its UTF-16LE bytes, so that any text reaches the child
// exactly, whatever Wine makes of Unix arguments. The child inherits the launcher's standard handles.
// --resume-after starts the child suspended and lets it run once the named file exists (at most two
// minutes later): the test prepares what the child is to find, knowing its process id.
// Output: "pid=<n>\n" after the start, "exit=<n>\n" after the end; exit code 0, or 70 on a bad call.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

bool FromHex(const wchar_t* hex, std::wstring& out) {
  std::wstring text(hex);
  if (text.size() % 4 != 0) {
    return false;
  }
  out.clear();
  for (size_t i = 0; i < text.size(); i += 4) {
    unsigned bytes[2] = {0, 0};
    for (int b = 0; b < 2; ++b) {
      const std::wstring pair = text.substr(i + static_cast<size_t>(b) * 2, 2);
      wchar_t* end = nullptr;
      bytes[b] = static_cast<unsigned>(std::wcstoul(pair.c_str(), &end, 16));
      if (end != pair.c_str() + 2) {
        return false;
      }
    }
    out.push_back(static_cast<wchar_t>(bytes[0] | (bytes[1] << 8)));
  }
  return true;
}

int Fail(const char* what) {
  std::fprintf(stderr, "launcher: %s\n", what);
  return 70;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring app;
  std::wstring commandLine;
  std::wstring resumeAfter;
  bool haveCommandLine = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring option(argv[i]);
    std::wstring value;
    if (!FromHex(argv[i + 1], value)) {
      return Fail("bad hexadecimal text");
    }
    if (option == L"--env") {
      const size_t equals = value.find(L'=');
      if (equals == std::wstring::npos ||
          !SetEnvironmentVariableW(value.substr(0, equals).c_str(), value.substr(equals + 1).c_str())) {
        return Fail("cannot set the environment");
      }
    } else if (option == L"--resume-after") {
      resumeAfter = value;
    } else if (option == L"--app") {
      app = value;
    } else if (option == L"--command-line") {
      commandLine = value;
      haveCommandLine = true;
    } else {
      return Fail("unknown option");
    }
  }
  if (app.empty() || !haveCommandLine) {
    return Fail("--app and --command-line are needed");
  }

  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const DWORD flags = resumeAfter.empty() ? 0 : CREATE_SUSPENDED;
  if (!CreateProcessW(app.c_str(), buffer.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "launcher: CreateProcessW failed with %lu\n", GetLastError());
    return 70;
  }
  std::printf("pid=%lu\n", process.dwProcessId);
  std::fflush(stdout);
  if (!resumeAfter.empty()) {
    for (int waited = 0; waited < 120000 && GetFileAttributesW(resumeAfter.c_str()) == INVALID_FILE_ATTRIBUTES;
         waited += 20) {
      Sleep(20);
    }
    ResumeThread(process.hThread);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("exit=%lu\n", code);
  std::fflush(stdout);
  return 0;
}
