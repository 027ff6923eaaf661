// RunProgram on Windows: CreateProcessW in a job object (so that a program whose time is up is ended
// with every process it started), standard input from NUL, standard error into an anonymous pipe that
// is read with PeekNamedPipe while the program runs.
#include "tools/platform/run_program.h"

#include <windows.h>

#include <cwchar>

#include "platform/quote_argument.h"

namespace {

// UTF-8 to UTF-16; false for text that is not UTF-8.
bool Wide(const std::string& text, std::wstring& out) {
  out.clear();
  if (text.empty()) {
    return true;
  }
  const int size = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (units <= 0) {
    return false;
  }
  out.resize(static_cast<size_t>(units));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), units) == units;
}

bool EndsWithIgnoringCase(const std::wstring& text, const wchar_t* suffix) {
  const size_t n = wcslen(suffix);
  if (text.size() < n) {
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    wchar_t c = text[text.size() - n + i];
    c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    if (c != suffix[i]) {
      return false;
    }
  }
  return true;
}

std::string LastErrorText(const char* what) {
  return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

// Reads what the pipe holds now into `kept` (its last kKeptErrorOutput bytes). False once it has ended.
bool ReadAvailable(HANDLE pipe, std::string& kept) {
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      return false;  // broken: every writer has closed it
    }
    if (available == 0) {
      return true;
    }
    DWORD got = 0;
    const DWORD want = available < sizeof(buffer) ? available : static_cast<DWORD>(sizeof(buffer));
    if (!ReadFile(pipe, buffer, want, &got, nullptr) || got == 0) {
      return false;
    }
    kept.append(buffer, got);
    if (kept.size() > kKeptErrorOutput) {
      kept.erase(0, kept.size() - kKeptErrorOutput);
    }
  }
}

// Closes the handles it holds when it goes out of scope.
class Handles {
 public:
  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    for (HANDLE h : {readEnd, writeEnd, input, output, job, process, thread}) {
      if (h != nullptr && h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
      }
    }
  }
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE job = nullptr;
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
};

}  // namespace

bool RunProgram(const std::vector<std::string>& arguments, uint32_t timeoutSeconds, ProgramRun& run,
                std::string& error) {
  run = ProgramRun{};
  if (arguments.empty() || arguments[0].empty()) {
    error = "no program given";
    return false;
  }
  // The program name knows no escapes: it is quoted as it is (it holds no '"' when it came from
  // CommandLineToArgvW). Every other argument is quoted the standard way.
  std::wstring program;
  if (!Wide(arguments[0], program) || program.find(L'"') != std::wstring::npos) {
    error = "the program's name cannot be passed on";
    return false;
  }
  if (EndsWithIgnoringCase(program, L".bat") || EndsWithIgnoringCase(program, L".cmd")) {
    error = "it is a batch file, which Windows runs through cmd.exe; give a program";
    return false;
  }
  std::wstring commandLine = L"\"" + program + L"\"";
  for (size_t i = 1; i < arguments.size(); ++i) {
    std::wstring argument;
    if (!Wide(arguments[i], argument)) {
      error = "an argument is not UTF-8 text";
      return false;
    }
    commandLine += L' ';
    AppendQuotedArgument(commandLine, argument);
  }
  if (commandLine.size() >= 32767) {
    error = "the command line is longer than Windows allows";
    return false;
  }

  Handles h;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&h.readEnd, &h.writeEnd, &inheritable, 0) ||
      !SetHandleInformation(h.readEnd, HANDLE_FLAG_INHERIT, 0)) {
    error = LastErrorText("cannot make a pipe");
    return false;
  }
  h.input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                        nullptr);
  if (h.input == INVALID_HANDLE_VALUE) {
    error = LastErrorText("cannot open NUL");
    return false;
  }
  // Standard output is this process's, passed as an inheritable copy; without one, NUL.
  const HANDLE ownOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  if (ownOutput == nullptr || ownOutput == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), ownOutput, GetCurrentProcess(), &h.output, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    h.output = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                           0, nullptr);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = h.input;
  startup.hStdOutput = h.output;
  startup.hStdError = h.writeEnd;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                      nullptr, nullptr, &startup, &info)) {
    error = LastErrorText("cannot start it");
    return false;
  }
  h.process = info.hProcess;
  h.thread = info.hThread;
  CloseHandle(h.writeEnd);  // only the child writes to the pipe now
  h.writeEnd = nullptr;
  // A job holds it and whatever it starts; where the system refuses one, the program alone is ended.
  h.job = CreateJobObjectW(nullptr, nullptr);
  if (h.job != nullptr && !AssignProcessToJobObject(h.job, h.process)) {
    CloseHandle(h.job);
    h.job = nullptr;
  }
  ResumeThread(h.thread);

  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutSeconds) * 1000;
  bool pipeOpen = true;
  for (;;) {
    if (pipeOpen) {
      pipeOpen = ReadAvailable(h.readEnd, run.errorOutput);
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      if (h.job == nullptr || !TerminateJobObject(h.job, 1)) {
        TerminateProcess(h.process, 1);
      }
      WaitForSingleObject(h.process, INFINITE);
      if (pipeOpen) {
        ReadAvailable(h.readEnd, run.errorOutput);
      }
      run.timedOut = true;
      break;
    }
    const ULONGLONG left = deadline - now;
    if (WaitForSingleObject(h.process, static_cast<DWORD>(left < 50 ? left : 50)) == WAIT_OBJECT_0) {
      // Ended: what it wrote is in the pipe; a process it left behind may hold the pipe open, so only
      // what is there now is read.
      if (pipeOpen) {
        ReadAvailable(h.readEnd, run.errorOutput);
      }
      break;
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(h.process, &code);
  run.exitCode = code;
  return true;
}
