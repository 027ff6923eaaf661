// Removal of a half-written file when the process is interrupted: Ctrl+C, a hang-up of its terminal, a
// request to end or any other signal from outside that ends it (on POSIX SIGHUP, SIGINT, SIGQUIT,
// SIGTERM, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2, SIGIO, SIGPWR, each
// unless the process was started with it ignored; on Windows Ctrl+C, Ctrl+Break, closing the console,
// log-off and shut-down). The process then ends as it would have without the handler, by the same signal.
// One file at a time.
// On Windows a file that is still open cannot be deleted; its name must let a later run recognise it.
#pragma once

#include <filesystem>

// From now on an interruption removes the file at `path` (made absolute here).
void RemoveOnInterrupt(const std::filesystem::path& path);

// An interruption removes nothing any more (the file is complete or gone).
void ForgetRemoveOnInterrupt();
