// RunProgram on Windows: CreateProcessW of a file checked to be an executable image, in a job object
// (so that the program is ended with every process it started, also when this process ends), standard
// input from NUL, standard error into a named pipe whose own end is read with overlapped calls. One
// WaitForMultipleObjects waits for the program's end, its output and its time limit.
#include "tools/platform/run_program.h"

#include <windows.h>

#include <cwchar>

#include "fsutil/text.h"
#include "platform/quote_argument.h"
#include "tools/platform/long_paths.h"
#include "tools/platform/paths.h"
#include "tools/platform/remove_on_interrupt.h"

namespace {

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

// The full path of `path` as the system opens it (relative to the current folder, "." and ".." applied,
// trailing dots and spaces of the last component dropped); empty when it cannot be made.
std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) {
    return L"";
  }
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) {
    return L"";
  }
  full.resize(length);
  return full;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A full path: "X:\..." or "\\server\...".
bool IsFullPath(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2])) ||
         (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]));
}

// The existing file (not a folder) at `path`, made full; empty when there is none.
std::wstring ExistingFile(const std::wstring& path) {
  const std::wstring full = FullPath(path);
  if (full.empty()) {
    return L"";
  }
  const DWORD attributes = GetFileAttributesW(SystemPath(full).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return L"";
  }
  return full;
}

// The program file for a candidate path: with ".exe" added when its last component has no '.', else (or
// when there is no such file) as it is; empty when neither is an existing file.
std::wstring ExistingProgram(const std::wstring& candidate) {
  size_t last = candidate.size();
  while (last > 0 && !IsSeparator(candidate[last - 1]) && candidate[last - 1] != L':') {
    --last;
  }
  if (candidate.find(L'.', last) == std::wstring::npos) {
    const std::wstring withExtension = ExistingFile(candidate + L".exe");
    if (!withExtension.empty()) {
      return withExtension;
    }
  }
  return ExistingFile(candidate);
}

// Whether the open file starts as an executable image: "MZ", and "PE\0\0" where e_lfanew points.
bool IsExecutableImage(HANDLE file) {
  unsigned char head[4096];
  DWORD got = 0;
  if (!ReadFile(file, head, sizeof(head), &got, nullptr) || got < 0x40 || head[0] != 'M' || head[1] != 'Z') {
    return false;
  }
  const uint32_t pe =
      static_cast<uint32_t>(head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16) | static_cast<uint32_t>(head[0x3F]) << 24;
  if (pe < 0x40 || pe > got - 4) {
    return false;
  }
  return head[pe] == 'P' && head[pe + 1] == 'E' && head[pe + 2] == 0 && head[pe + 3] == 0;
}

// The own end of the program's standard error, read with one overlapped call at a time.
class ErrorPipe {
 public:
  ErrorPipe() = default;
  ErrorPipe(const ErrorPipe&) = delete;
  ErrorPipe& operator=(const ErrorPipe&) = delete;
  ~ErrorPipe() {
    Stop();
    if (pipe_ != nullptr && pipe_ != INVALID_HANDLE_VALUE) {
      CloseHandle(pipe_);
    }
    if (event_ != nullptr) {
      CloseHandle(event_);
    }
  }

  // Makes the pipe; `writeEnd` is the program's end (inheritable).
  bool Create(HANDLE& writeEnd) {
    static LONG count = 0;
    const std::wstring name = L"\\\\.\\pipe\\lfpack-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(InterlockedIncrement(&count)) + L"-" + std::to_wstring(GetTickCount64());
    pipe_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 64 * 1024, 0, nullptr);
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (pipe_ == INVALID_HANDLE_VALUE || event_ == nullptr) {
      return false;
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    writeEnd = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
    return writeEnd != INVALID_HANDLE_VALUE;
  }

  // Starts reads until one waits for data (its event is then what to wait for) or the pipe has ended.
  void Read(std::string& kept) {
    while (open_ && !pending_) {
      overlapped_ = OVERLAPPED{};
      overlapped_.hEvent = event_;
      ResetEvent(event_);
      if (ReadFile(pipe_, buffer_, sizeof(buffer_), nullptr, &overlapped_)) {
        Finish(kept);
      } else if (GetLastError() == ERROR_IO_PENDING) {
        pending_ = true;
      } else {
        open_ = false;  // broken: every writer has closed it
      }
    }
  }

  // The read that waited has completed (its event is set): keeps what it brought, starts the next.
  void Completed(std::string& kept) {
    pending_ = false;
    Finish(kept);
    Read(kept);
  }

  // Takes what is there within `milliseconds`, then gives up on the rest.
  void Drain(std::string& kept, DWORD milliseconds) {
    while (pending_ && WaitForSingleObject(event_, milliseconds) == WAIT_OBJECT_0) {
      Completed(kept);
    }
    Stop();
  }

  bool Waiting() const { return pending_; }
  HANDLE Event() const { return event_; }

 private:
  void Finish(std::string& kept) {
    DWORD got = 0;
    if (GetOverlappedResult(pipe_, &overlapped_, &got, FALSE)) {
      KeepErrorOutput(kept, buffer_, got);
    } else if (GetLastError() != ERROR_MORE_DATA) {
      open_ = false;
    }
  }

  // Cancels a read still waiting and waits until the system has let go of its buffer.
  void Stop() {
    if (pending_) {
      CancelIo(pipe_);
      DWORD got = 0;
      GetOverlappedResult(pipe_, &overlapped_, &got, TRUE);
      pending_ = false;
    }
    open_ = false;
  }

  HANDLE pipe_ = nullptr;
  HANDLE event_ = nullptr;
  OVERLAPPED overlapped_{};
  char buffer_[4096];
  bool pending_ = false;
  bool open_ = true;
};

// Closes the handles it holds when it goes out of scope.
class Handles {
 public:
  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    for (HANDLE h : {image, writeEnd, input, output, job, port, process, thread}) {
      if (h != nullptr && h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
      }
    }
  }
  HANDLE image = nullptr;
  HANDLE writeEnd = nullptr;
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE job = nullptr;
  HANDLE port = nullptr;
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
};

// A job that ends its processes when its last handle is closed (when this process ends too), reporting
// to a completion port when it has no process left. Without a job (a system that refuses one inside the
// job this process runs in), the program alone is ended.
void MakeJob(Handles& h) {
  h.job = CreateJobObjectW(nullptr, nullptr);
  if (h.job == nullptr) {
    return;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(h.job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  h.port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (h.port != nullptr) {
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
    association.CompletionKey = h.job;
    association.CompletionPort = h.port;
    if (!SetInformationJobObject(h.job, JobObjectAssociateCompletionPortInformation, &association,
                                 sizeof(association))) {
      CloseHandle(h.port);
      h.port = nullptr;
    }
  }
  if (!AssignProcessToJobObject(h.job, h.process)) {
    CloseHandle(h.job);
    h.job = nullptr;
  }
}

// How many processes the job still has (0 when that cannot be asked).
DWORD ActiveProcesses(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof(accounting), nullptr)) {
    return 0;
  }
  return accounting.ActiveProcesses;
}

// Ends every process of the job (or the program alone without one) and waits, at most 10 seconds, until
// none is left, woken by the job's messages.
void EndAll(Handles& h) {
  if (h.job == nullptr || !TerminateJobObject(h.job, 1)) {
    TerminateProcess(h.process, 1);
    WaitForSingleObject(h.process, 10000);
    return;
  }
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while (ActiveProcesses(h.job) != 0) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      return;
    }
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    if (h.port == nullptr ||
        !GetQueuedCompletionStatus(h.port, &message, &key, &detail, static_cast<DWORD>(deadline - now))) {
      if (h.port == nullptr) {
        Sleep(10);  // a system without the job's messages
      }
    }
  }
}

}  // namespace

bool FindProgram(const std::string& name, std::string& path) {
  path.clear();
  std::wstring wide;
  if (name.empty() || !WideFromUtf8(name, wide) || wide.find(L'"') != std::wstring::npos) {
    return false;
  }
  std::wstring found;
  if (wide.find_first_of(L"\\/:") != std::wstring::npos) {
    found = ExistingProgram(wide);
  } else {
    // Only PATH's full folders: never the current folder or this program's.
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring folders(size, L'\0');
    const DWORD length = size == 0 ? 0 : GetEnvironmentVariableW(L"PATH", folders.data(), size);
    folders.resize(length < size ? length : 0);
    size_t start = 0;
    while (found.empty() && start <= folders.size()) {
      size_t end = folders.find(L';', start);
      if (end == std::wstring::npos) {
        end = folders.size();
      }
      std::wstring folder = folders.substr(start, end - start);
      if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
        folder = folder.substr(1, folder.size() - 2);
      }
      if (IsFullPath(folder)) {
        found = ExistingProgram(folder + (IsSeparator(folder.back()) ? L"" : L"\\") + wide);
      }
      start = end + 1;
    }
  }
  if (found.empty()) {
    return false;
  }
  path = WideToUtf8(found);
  return true;
}

bool RunGivenProgram(const std::vector<std::string>& arguments, uint32_t timeoutSeconds, ProgramRun& run,
                     std::string& error) {
  // The program name knows no escapes: it is quoted as it is (it holds no '"' when it came from
  // CommandLineToArgvW). Every other argument is quoted the standard way.
  std::wstring given;
  if (!WideFromUtf8(arguments[0], given) || given.find(L'"') != std::wstring::npos) {
    error = "the program's name cannot be passed on";
    return false;
  }
  // The file as the system opens it: a name with trailing dots or spaces is the name without them.
  const std::wstring program = FullPath(given);
  if (program.empty()) {
    error = "the program's name cannot be passed on";
    return false;
  }
  if (EndsWithIgnoringCase(program, L".bat") || EndsWithIgnoringCase(program, L".cmd")) {
    error = "it is a batch file, which Windows runs through cmd.exe; give a program";
    return false;
  }
  Handles h;
  // Held open (no one may write or replace it) from the check of its content until it has started.
  h.image = CreateFileW(SystemPath(program).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h.image == INVALID_HANDLE_VALUE) {
    error = LastErrorText("cannot open it");
    return false;
  }
  if (!IsExecutableImage(h.image)) {
    error =
        "it is not a Windows program (no MZ and PE headers): a batch file, a script or another system's "
        "program cannot be the signing command";
    return false;
  }
  std::wstring commandLine = L"\"" + program + L"\"";
  for (size_t i = 1; i < arguments.size(); ++i) {
    std::wstring argument;
    if (!WideFromUtf8(arguments[i], argument)) {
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

  ErrorPipe errorPipe;
  if (!errorPipe.Create(h.writeEnd)) {
    error = LastErrorText("cannot make a pipe");
    return false;
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  h.input =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
  if (h.input == INVALID_HANDLE_VALUE) {
    error = LastErrorText("cannot open NUL");
    return false;
  }
  // Standard output is this process's, passed as an inheritable copy; without one, NUL.
  const HANDLE ownOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  if (ownOutput == nullptr || ownOutput == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), ownOutput, GetCurrentProcess(), &h.output, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    h.output =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = h.input;
  startup.hStdOutput = h.output;
  startup.hStdError = h.writeEnd;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info)) {
    error = LastErrorText("cannot start it");
    return false;
  }
  h.process = info.hProcess;
  h.thread = info.hThread;
  CloseHandle(h.image);
  h.image = nullptr;
  CloseHandle(h.writeEnd);  // only the program writes to the pipe now
  h.writeEnd = nullptr;
  MakeJob(h);
  EndOnInterrupt(reinterpret_cast<uintptr_t>(h.job != nullptr ? h.job : h.process));
  ResumeThread(h.thread);

  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutSeconds) * 1000;
  errorPipe.Read(run.errorOutput);
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      run.timedOut = WaitForSingleObject(h.process, 0) != WAIT_OBJECT_0;
      break;
    }
    const HANDLE waits[2] = {h.process, errorPipe.Event()};
    const DWORD count = errorPipe.Waiting() ? 2 : 1;
    const DWORD woken = WaitForMultipleObjects(count, waits, FALSE, static_cast<DWORD>(deadline - now));
    if (woken == WAIT_OBJECT_0) {
      break;
    }
    if (woken == WAIT_OBJECT_0 + 1) {
      errorPipe.Completed(run.errorOutput);
    } else if (woken == WAIT_FAILED) {
      Sleep(50);  // not expected; a pause keeps the loop from spinning
    }
  }
  // Every process of the job ends now; once none is left, the pipe has every byte they wrote. Without a
  // job a process the program left may hold the pipe open, so only what is there now is read.
  EndAll(h);
  ForgetEndOnInterrupt();
  errorPipe.Drain(run.errorOutput, h.job != nullptr ? 1000 : 0);
  DWORD code = 0;
  GetExitCodeProcess(h.process, &code);
  run.exitCode = code;
  return true;
}
