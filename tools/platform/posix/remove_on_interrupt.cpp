#include "tools/platform/remove_on_interrupt.h"

#include <signal.h>
#include <unistd.h>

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

// The handler may use only async-signal-safe calls: the path lives in a fixed array set before arming.
char g_path[4096];
volatile sig_atomic_t g_armed = 0;
bool g_installed = false;

// Removes the file, then ends the process by the signal's default action (its exit status says which
// signal it was): the signal is raised again and delivered once the handler returns and unblocks it.
void OnSignal(int signalNumber) {
  if (g_armed) {
    g_armed = 0;
    unlink(g_path);
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

void RemoveOnInterrupt(const std::filesystem::path& path) {
  g_armed = 0;
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).native();
  if (ec || absolute.size() >= sizeof(g_path)) {
    return;
  }
  std::memcpy(g_path, absolute.c_str(), absolute.size() + 1);
  if (!g_installed) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kEndingSignals) {
      sigaddset(&action.sa_mask, signalNumber);  // one removal at a time, whichever signals arrive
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
  g_armed = 1;
}

void ForgetRemoveOnInterrupt() { g_armed = 0; }
