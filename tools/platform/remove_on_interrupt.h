// What an interruption cleans up: Ctrl+C, a hang-up of its terminal, a request to end or any other
// signal from outside that ends the process (on POSIX SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,
// SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2, SIGIO, SIGPWR, each unless the process was
// started with it ignored; on Windows Ctrl+C, Ctrl+Break, closing the console, log-off and shut-down).
// The process then ends as it would have without the handler, by the same signal.
//
// Three things at most are armed at a time, one of each kind, and cleaned up in this order: a program
// that is running (it is ended with every process it started: on POSIX its process group, waited for
// until every process of it has ended; on Windows its job, waited for a few seconds), a half-written
// file (removed), and a private folder (removed with everything in it).
// On Windows a file that is still open cannot be deleted; its name must let a later run recognise it.
#pragma once

#include <cstdint>
#include <filesystem>

// From now on an interruption removes the file at `path` (made absolute here).
void RemoveOnInterrupt(const std::filesystem::path& path);

// An interruption removes nothing any more (the file is complete or gone).
void ForgetRemoveOnInterrupt();

// From now on an interruption removes the folder at `path` (made absolute here) with everything in it.
// No link inside it is followed.
void RemoveFolderOnInterrupt(const std::filesystem::path& path);

// An interruption removes no folder any more.
void ForgetRemoveFolderOnInterrupt();

// From now on an interruption ends a running program with every process it started: POSIX: `group` is
// the id of the program's own process group; Windows: `group` is the handle of the job the program runs
// in, or its process handle where no job could be made (the handle must stay open until forgotten).
void EndOnInterrupt(uintptr_t group);

// An interruption ends no program any more; on Windows an interruption being handled on another thread
// is waited for, so that the handle may be closed afterwards.
void ForgetEndOnInterrupt();
