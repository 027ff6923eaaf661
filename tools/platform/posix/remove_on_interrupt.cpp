#include "tools/platform/remove_on_interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

// The signals whose default action ends the process and that come from outside it: a terminal (SIGINT,
// SIGQUIT, SIGHUP), a request to end (SIGTERM), a reader that went away (SIGPIPE), timers (SIGALRM,
// SIGVTALRM, SIGPROF), resource limits (SIGXCPU, SIGXFSZ), and the signals that have no other meaning
// for this process (SIGUSR1, SIGUSR2, SIGIO, SIGPWR). Faults of the process itself (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT) and SIGKILL are not caught: the next run removes what they leave.
constexpr int kEndingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// How deep the folder's removal goes: what a signer leaves deeper stays. Each level holds a buffer on the
// stack of the interrupted thread.
constexpr int kDeepestFolder = 32;

// The handler may use only async-signal-safe calls: the paths live in fixed arrays set before arming.
char g_path[4096];
volatile sig_atomic_t g_armed = 0;
char g_folderParent[4096];
char g_folderName[256];
volatile sig_atomic_t g_folderArmed = 0;
volatile sig_atomic_t g_group = 0;
bool g_installed = false;

// Removes the entry `name` of the open folder `parent`: a file or link itself, a folder with everything in
// it (entered without following a link). Only calls that a signal handler may make.
void RemoveEntry(int parent, const char* name, int depth) {
  if (unlinkat(parent, name, 0) == 0 || errno == ENOENT || depth >= kDeepestFolder) {
    return;
  }
  const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    return;
  }
  // Entries are listed again after a pass that removed some: removing while listing may skip entries.
  for (int pass = 0; pass < 3; ++pass) {
    bool removedAny = false;
    alignas(8) char buffer[2048];
    lseek(folder, 0, SEEK_SET);
    for (;;) {
      const long got = syscall(SYS_getdents64, folder, buffer, sizeof(buffer));
      if (got <= 0) {
        break;
      }
      // struct linux_dirent64: inode (8 bytes), offset (8), record length (2), type (1), name.
      for (long at = 0; at + 19 < got;) {
        unsigned short length = 0;
        std::memcpy(&length, buffer + at + 16, sizeof(length));
        const char* entry = buffer + at + 19;
        at += length == 0 ? got : length;
        if (std::strcmp(entry, ".") != 0 && std::strcmp(entry, "..") != 0) {
          RemoveEntry(folder, entry, depth + 1);
          removedAny = true;
        }
      }
    }
    if (unlinkat(parent, name, AT_REMOVEDIR) == 0 || !removedAny) {
      break;
    }
  }
  close(folder);
  unlinkat(parent, name, AT_REMOVEDIR);
}

// Ends the program's process group and waits until every process of it has ended (the processes that
// its ended members leave come to this process, a subreaper, and are waited for too).
void EndGroup(pid_t group) {
  kill(-group, SIGKILL);
  for (;;) {
    int status = 0;
    if (waitpid(-group, &status, 0) > 0 || errno == EINTR) {
      continue;
    }
    break;
  }
}

// Cleans up what is armed, then ends the process by the signal's default action (its exit status says
// which signal it was): the signal is raised again and delivered once the handler returns and unblocks it.
void OnSignal(int signalNumber) {
  if (g_group > 0) {
    const pid_t group = static_cast<pid_t>(g_group);
    g_group = 0;
    EndGroup(group);
  }
  if (g_armed) {
    g_armed = 0;
    unlink(g_path);
  }
  if (g_folderArmed) {
    g_folderArmed = 0;
    const int parent = open(g_folderParent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
      RemoveEntry(parent, g_folderName, 0);
      close(parent);
    }
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void InstallHandler() {
  if (g_installed) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kEndingSignals) {
    sigaddset(&action.sa_mask, signalNumber);  // one cleanup at a time, whichever signals arrive
  }
  for (int signalNumber : kEndingSignals) {
    // A signal the process was started with ignored (nohup, a parent that ignores SIGPIPE) stays
    // ignored: it would not have ended the process.
    struct sigaction previous {};
    if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      sigaction(signalNumber, &action, nullptr);
    }
  }
  g_installed = true;
}

// `path` made absolute, in `out` of `size` bytes with its terminating zero; false when it does not fit.
bool AbsoluteText(const std::filesystem::path& path, char* out, size_t size) {
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().native();
  if (ec || absolute.size() >= size) {
    return false;
  }
  std::memcpy(out, absolute.c_str(), absolute.size() + 1);
  return true;
}

}  // namespace

void RemoveOnInterrupt(const std::filesystem::path& path) {
  g_armed = 0;
  if (!AbsoluteText(path, g_path, sizeof(g_path))) {
    return;
  }
  InstallHandler();
  g_armed = 1;
}

void ForgetRemoveOnInterrupt() { g_armed = 0; }

void RemoveFolderOnInterrupt(const std::filesystem::path& path) {
  g_folderArmed = 0;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec).lexically_normal();
  if (!absolute.has_filename()) {
    absolute = absolute.parent_path();  // "/tmp/a/" names a
  }
  const std::string name = absolute.filename().native();
  if (ec || name.empty() || name == "." || name == ".." || name.size() >= sizeof(g_folderName) ||
      !AbsoluteText(absolute.parent_path(), g_folderParent, sizeof(g_folderParent))) {
    return;
  }
  std::memcpy(g_folderName, name.c_str(), name.size() + 1);
  InstallHandler();
  g_folderArmed = 1;
}

void ForgetRemoveFolderOnInterrupt() { g_folderArmed = 0; }

void EndOnInterrupt(uintptr_t group) {
  g_group = 0;
  InstallHandler();
  g_group = static_cast<sig_atomic_t>(group);
}

void ForgetEndOnInterrupt() { g_group = 0; }
