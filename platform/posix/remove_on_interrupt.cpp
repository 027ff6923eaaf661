/*
 * Deletes one registered file when SIGINT, SIGTERM or SIGHUP arrives, then raises the signal again
 * with its default action. A newly registered path replaces the earlier one; forgetting it clears
 * only the flag, and the handlers stay installed.
 */
#include "platform/remove_on_interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

namespace {

// The handler may use only async-signal-safe calls: the path lives in a fixed array set before arming.
char g_path[4096];
volatile sig_atomic_t g_armed = 0;
bool g_installed = false;

void OnSignal(int signalNumber) {
  if (g_armed) {
    unlink(g_path);
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

void RemoveOnInterrupt(const std::filesystem::path& path) {
  // Cleared first: a path that is refused below leaves nothing armed, not even the earlier one.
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
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
      sigaction(signalNumber, &action, nullptr);
    }
    g_installed = true;
  }
  g_armed = 1;
}

void ForgetRemoveOnInterrupt() { g_armed = 0; }
