// RunProgram over POSIX: posix_spawn into a session and process group of its own, standard input from
// /dev/null, standard output and error into pipes; one poll waits for the program's end (a pidfd), its
// output and its time limit. Then the process group is ended with SIGKILL and every process of it is
// waited for before the pipes are read for the last time and closed.
#include "tools/platform/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "tools/platform/remove_on_interrupt.h"

extern char** environ;

namespace {

// Milliseconds of a monotonic clock.
int64_t NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes all of `data` to this process's standard output; false once that fails (nothing more is copied).
bool CopyOut(const char* data, size_t n) {
  while (n > 0) {
    const ssize_t put = write(STDOUT_FILENO, data, n);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    data += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// One of the program's output pipes (non-blocking): standard error is kept, standard output copied.
struct OutputPipe {
  int fd = -1;
  bool kept = false;
  bool copying = true;

  // Reads what the pipe holds now. Closes it once it has reached its end.
  void ReadAvailable(std::string& errorOutput) {
    char buffer[4096];
    while (fd >= 0) {
      const ssize_t got = read(fd, buffer, sizeof(buffer));
      if (got > 0) {
        if (kept) {
          KeepErrorOutput(errorOutput, buffer, static_cast<size_t>(got));
        } else if (copying) {
          copying = CopyOut(buffer, static_cast<size_t>(got));
        }
        continue;
      }
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      }
      Close();
    }
  }

  void Close() {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
};

// The exit code of a wait status: the status itself, or 128 + the signal that ended the process.
uint32_t ExitCode(int status) {
  if (WIFEXITED(status)) {
    return static_cast<uint32_t>(WEXITSTATUS(status));
  }
  return WIFSIGNALED(status) ? static_cast<uint32_t>(128 + WTERMSIG(status)) : static_cast<uint32_t>(status);
}

// Whether the child `pid` has ended, without collecting it (it stays a zombie, which keeps its process
// group's id from being given to another process). `block` waits for it.
bool HasEnded(pid_t pid, bool block) {
  for (;;) {
    siginfo_t info{};
    const int got = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    if (got == 0) {
      return info.si_pid == pid;
    }
    if (errno != EINTR) {
      return true;  // not a child to wait for any more
    }
  }
}

// Ends every process of the program's group `pid` (the program itself not yet collected), then waits for
// all of them: the program first, for its exit status, then the rest, which came to this process as
// their parent ended.
int EndGroup(pid_t pid) {
  kill(-pid, SIGKILL);
  ForgetEndOnInterrupt();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  for (;;) {
    int other = 0;
    if (waitpid(-pid, &other, 0) > 0 || errno == EINTR) {
      continue;
    }
    break;
  }
  return status;
}

// The candidates for a name without '/' in the folders of PATH.
bool SearchPath(const std::string& name, std::string& path) {
  const char* variable = std::getenv("PATH");
  const std::string folders = variable != nullptr ? variable : "/bin:/usr/bin";
  std::string firstFile;
  size_t start = 0;
  for (;;) {
    const size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = folder.empty() ? name : folder + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (access(candidate.c_str(), X_OK) == 0) {
        path = candidate;
        return true;
      }
      if (firstFile.empty()) {
        firstFile = candidate;
      }
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  path = firstFile;
  return !path.empty();
}

}  // namespace

bool FindProgram(const std::string& name, std::string& path) {
  path.clear();
  if (name.empty()) {
    return false;
  }
  if (name.find('/') == std::string::npos) {
    return SearchPath(name, path);
  }
  struct stat st {};
  if (stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    return false;
  }
  path = name;
  return true;
}

bool RunGivenProgram(const std::vector<std::string>& arguments, uint32_t timeoutSeconds, ProgramRun& run,
                     std::string& error) {
  std::vector<std::string> texts(arguments);
  std::vector<char*> argv;
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);

#ifdef PR_SET_CHILD_SUBREAPER
  // The processes that the program's processes leave as they end come to this process, so that they can
  // be waited for; otherwise they would go to init while still running.
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
#endif
  // Collecting children needs SIGCHLD not to be ignored (a parent may have started this process so).
  struct sigaction childSignal {};
  if (sigaction(SIGCHLD, nullptr, &childSignal) == 0 && childSignal.sa_handler == SIG_IGN) {
    childSignal.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &childSignal, nullptr);
  }

  int errorFds[2];
  int outputFds[2];
  if (pipe2(errorFds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(outputFds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    close(errorFds[0]);
    close(errorFds[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outputFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errorFds[1], 2);

  // No signal may come between the start and the arming of its end on interruption; the program gets
  // the signal mask this process had.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &previous);
#ifdef POSIX_SPAWN_SETSID
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
#else
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
#endif
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  if (spawned == 0) {
    EndOnInterrupt(static_cast<uintptr_t>(pid));
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(errorFds[1]);
  close(outputFds[1]);
  OutputPipe pipes[2];
  pipes[0].fd = errorFds[0];
  pipes[0].kept = true;
  pipes[1].fd = outputFds[0];
  if (spawned != 0) {
    pipes[0].Close();
    pipes[1].Close();
    error = std::string("cannot start it: ") + std::strerror(spawned);
    return false;
  }
  for (OutputPipe& p : pipes) {
    fcntl(p.fd, F_SETFL, fcntl(p.fd, F_GETFL) | O_NONBLOCK);
  }

  // The program's end wakes the poll through a pidfd; where the system has none, the poll wakes every
  // 50 ms to look at it.
  const int processFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const int64_t deadline = NowMilliseconds() + static_cast<int64_t>(timeoutSeconds) * 1000;
  for (;;) {
    if (processFd < 0 && HasEnded(pid, false)) {
      break;
    }
    const int64_t left = deadline - NowMilliseconds();
    if (left <= 0) {
      run.timedOut = !HasEnded(pid, false);
      break;
    }
    pollfd watch[3] = {{processFd, POLLIN, 0}, {pipes[0].fd, POLLIN, 0}, {pipes[1].fd, POLLIN, 0}};
    const int64_t longest = processFd < 0 ? 50 : INT_MAX;
    const int ready = poll(watch, 3, static_cast<int>(left < longest ? left : longest));
    if (ready < 0 && errno != EINTR) {
      usleep(50 * 1000);  // out of memory for the poll: a pause, then a look again
    }
    if (ready <= 0) {
      continue;
    }
    if (watch[0].revents != 0 && HasEnded(pid, true)) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (watch[i + 1].revents != 0) {
        pipes[i].ReadAvailable(run.errorOutput);
      }
    }
  }
  // Every process of the group ends now; what they wrote before is in the pipes. A process that left the
  // group may still hold a pipe open, so only what is there now is read.
  const int status = EndGroup(pid);
  if (processFd >= 0) {
    close(processFd);
  }
  for (OutputPipe& p : pipes) {
    p.ReadAvailable(run.errorOutput);
    p.Close();
  }
  run.exitCode = ExitCode(status);
  return true;
}
