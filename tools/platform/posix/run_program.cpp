// RunProgram over POSIX: posix_spawn(p) with standard input from /dev/null and standard error into a
// pipe, read with poll until the program has ended or its time is up.
#include "tools/platform/run_program.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Milliseconds of a monotonic clock.
int64_t NowMilliseconds() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Appends `n` bytes to `kept`, keeping only its last kKeptErrorOutput bytes.
void Keep(std::string& kept, const char* data, size_t n) {
  kept.append(data, n);
  if (kept.size() > kKeptErrorOutput) {
    kept.erase(0, kept.size() - kKeptErrorOutput);
  }
}

// Reads what the pipe holds now (it is non-blocking). False once it has reached its end.
bool ReadAvailable(int fd, std::string& kept) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got > 0) {
      Keep(kept, buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// The exit code of a wait status: the status itself, or 128 + the signal that ended the process.
uint32_t ExitCode(int status) {
  if (WIFEXITED(status)) {
    return static_cast<uint32_t>(WEXITSTATUS(status));
  }
  return WIFSIGNALED(status) ? static_cast<uint32_t>(128 + WTERMSIG(status)) : static_cast<uint32_t>(status);
}

// waitpid, again after an interruption; `block` false answers at once (0 while the child runs).
pid_t Wait(pid_t pid, int& status, bool block) {
  for (;;) {
    const pid_t got = waitpid(pid, &status, block ? 0 : WNOHANG);
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

}  // namespace

bool RunProgram(const std::vector<std::string>& arguments, uint32_t timeoutSeconds, ProgramRun& run,
                std::string& error) {
  run = ProgramRun{};
  if (arguments.empty() || arguments[0].empty()) {
    error = "no program given";
    return false;
  }
  std::vector<std::string> texts(arguments);
  std::vector<char*> argv;
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  const bool search = arguments[0].find('/') == std::string::npos;
  pid_t pid = 0;
  const int spawned = search ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                             : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    error = std::string("cannot start it: ") + std::strerror(spawned);
    return false;
  }
  fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);

  const int64_t deadline = NowMilliseconds() + static_cast<int64_t>(timeoutSeconds) * 1000;
  bool pipeOpen = true;
  int status = 0;
  for (;;) {
    if (Wait(pid, status, false) == pid) {
      // Ended: what it wrote before is in the pipe; a process it left behind may hold the pipe open, so
      // only what is there now is read.
      if (pipeOpen) {
        ReadAvailable(pipeFds[0], run.errorOutput);
      }
      break;
    }
    const int64_t left = deadline - NowMilliseconds();
    if (left <= 0) {
      kill(pid, SIGKILL);
      Wait(pid, status, true);
      if (pipeOpen) {
        ReadAvailable(pipeFds[0], run.errorOutput);
      }
      run.timedOut = true;
      break;
    }
    // Wakes for output, or after at most 50 ms to look at the child again.
    pollfd watch{pipeFds[0], POLLIN, 0};
    const int wait = static_cast<int>(left < 50 ? left : 50);
    if (pipeOpen && poll(&watch, 1, wait) > 0) {
      pipeOpen = ReadAvailable(pipeFds[0], run.errorOutput);
    } else if (!pipeOpen) {
      usleep(static_cast<useconds_t>(wait) * 1000);
    }
  }
  close(pipeFds[0]);
  run.exitCode = ExitCode(status);
  return true;
}
