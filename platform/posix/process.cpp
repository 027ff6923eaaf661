// Child processes: CreateProcessW, WaitForSingleObject, GetExitCodeProcess.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix/internal.h"

using namespace lf_posix;

namespace {

// What the child reports through the pipe when it cannot become the program.
struct ChildFailure {
  int stage;  // 1: changing into the current directory, 2: exec
  int error;  // errno
};

// Exit status as a Windows exit code: the status itself, or 128 + the signal that ended the process.
DWORD ExitCodeFromStatus(int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return static_cast<DWORD>(128 + WTERMSIG(status));
  return static_cast<DWORD>(status);
}

// Collects the child's status, blocking or not: 1 once it has ended (status stored), 0 while it runs,
// -1 on failure (last error set).
int Reap(PosixHandle* process, bool block) {
  if (process->reaped) return 1;
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(process->pid, &status, block ? 0 : WNOHANG);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      SetLastError(ErrorFromErrno(errno));
      return -1;
    }
    if (got == 0) return 0;
    process->reaped = true;
    process->exitCode = ExitCodeFromStatus(status);
    return 1;
  }
}

}  // namespace

namespace {

// The child's arguments: the command line split as the child would split it on Windows (none for an
// empty or missing command line).
bool SplitChildArguments(LPCWSTR commandLine, std::vector<std::wstring>& args) {
  if (commandLine == nullptr || commandLine[0] == 0) return true;
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(commandLine, &count);
  if (split == nullptr) return false;
  for (int i = 0; i < count; ++i) args.emplace_back(split[i]);
  LocalFree(split);
  return true;
}

// The program to run as an absolute system path: the application name, else the first argument (then
// the application name becomes the only argument when there is none). A relative program path is the
// caller's, not the one of the child's current directory. A directory is refused; a regular file of
// ours without the owner's execute bit gets it, as Windows starts a program file without regard to
// execute bits.
bool ResolveProgram(LPCWSTR applicationName, std::vector<std::wstring>& args, std::string& program) {
  if (applicationName != nullptr) {
    if (!ToSystemPath(applicationName, program)) return false;
  } else if (!args.empty()) {
    if (!ToSystemPath(args[0].c_str(), program)) return false;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (args.empty()) args.push_back(applicationName);
  if (program[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) {
      SetLastError(ErrorFromErrno(errno));
      return false;
    }
    program = std::string(cwd) + "/" + program;
  }
  struct stat st {};
  if (stat(program.c_str(), &st) != 0) {
    SetErrorFromErrno(errno, program);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & S_IXUSR) == 0) {
    chmod(program.c_str(), (st.st_mode & 07777) | S_IXUSR);
  }
  return true;
}

// The child's current directory as a system path, empty for the caller's own; one that is no directory
// is refused with ERROR_DIRECTORY.
bool ResolveCurrentDirectory(LPCWSTR currentDirectory, std::string& directory) {
  if (currentDirectory == nullptr) return true;
  if (!ToSystemPath(currentDirectory, directory)) return false;
  struct stat dirStat {};
  if (stat(directory.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  return true;
}

// The arguments as UTF-8, for execv; one that is not valid UTF-16 is refused with ERROR_INVALID_PARAMETER.
bool ToUtf8Arguments(const std::vector<std::wstring>& args, std::vector<std::string>& utf8Args) {
  utf8Args.assign(args.size(), std::string());
  for (size_t i = 0; i < args.size(); ++i) {
    if (!Utf16ToUtf8(args[i].data(), args[i].size(), utf8Args[i])) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
  }
  return true;
}

// Forks and execs `program` with `utf8Args` in `directory` (empty: the caller's). Everything the child
// needs is ready before fork(); after it the child calls only chdir, execv, write and _exit. A failure
// comes back through a pipe that a successful exec closes; the child that never became the program is
// collected, so that nothing is left behind.
bool StartChild(const std::string& program, std::vector<std::string>& utf8Args, const std::string& directory,
                pid_t& pid) {
  std::vector<char*> argv;
  for (auto& arg : utf8Args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  const char* directoryText = directory.empty() ? nullptr : directory.c_str();
  pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    SetLastError(ErrorFromErrno(error));
    return false;
  }
  if (pid == 0) {
    close(report[0]);
    ChildFailure failure{1, 0};
    if (directoryText == nullptr || chdir(directoryText) == 0) {
      execv(program.c_str(), argv.data());
      failure.stage = 2;
    }
    failure.error = errno;
    size_t written = 0;
    WriteAll(report[1], &failure, sizeof(failure), written);
    _exit(127);
  }
  close(report[1]);
  ChildFailure failure{0, 0};
  size_t got = 0;
  while (got < sizeof(failure)) {
    const ssize_t n = read(report[0], reinterpret_cast<char*>(&failure) + got, sizeof(failure) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(report[0]);
  if (got != 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    SetLastError(failure.stage == 1 ? ERROR_DIRECTORY : ErrorFromErrno(failure.error));
    return false;
  }
  return true;
}

}  // namespace

BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES /*processAttributes*/,
                           LPSECURITY_ATTRIBUTES /*threadAttributes*/, BOOL /*inheritHandles*/, DWORD /*creationFlags*/,
                           LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW /*startupInfo*/,
                           LPPROCESS_INFORMATION processInformation) {
  if (environment != nullptr || processInformation == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::wstring> args;
  std::string program;
  std::string directory;
  std::vector<std::string> utf8Args;
  pid_t pid = 0;
  if (!SplitChildArguments(commandLine, args) || !ResolveProgram(applicationName, args, program) ||
      !ResolveCurrentDirectory(currentDirectory, directory) || !ToUtf8Arguments(args, utf8Args) ||
      !StartChild(program, utf8Args, directory, pid)) {
    return FALSE;
  }
  HANDLE process = NewHandle(HandleKind::Process);
  static_cast<PosixHandle*>(process)->pid = pid;
  HANDLE thread = NewHandle(HandleKind::Thread);
  static_cast<PosixHandle*>(thread)->pid = pid;
  processInformation->hProcess = process;
  processInformation->hThread = thread;
  processInformation->dwProcessId = static_cast<DWORD>(pid);
  processInformation->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  PosixHandle* process = LookUpHandle(handle, HandleKind::Process);
  if (process == nullptr) return WAIT_FAILED;
  if (milliseconds != INFINITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return Reap(process, true) == 1 ? WAIT_OBJECT_0 : WAIT_FAILED;
}

BOOL WINAPI GetExitCodeProcess(HANDLE handle, LPDWORD exitCode) {
  PosixHandle* process = LookUpHandle(handle, HandleKind::Process);
  if (process == nullptr) return FALSE;
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int state = Reap(process, false);
  if (state < 0) return FALSE;
  *exitCode = state == 1 ? process->exitCode : STILL_ACTIVE;
  return TRUE;
}
