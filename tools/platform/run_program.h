// Running another program to its end for a tool (lfpack's signing command): directly, never through a
// shell, within a time limit, keeping the end of what it writes to standard error. Part of the tools'
// half of the platform layer (tools/platform/, lf_tool_platform); the stub never starts programs this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How much of the program's standard error is kept: its last bytes, up to this many.
inline constexpr size_t kKeptErrorOutput = 16 * 1024;

struct ProgramRun {
  bool timedOut = false;    // it ran longer than the time limit and was ended
  uint32_t exitCode = 0;    // its exit code (POSIX: 128 + the signal for a program a signal ended)
  std::string errorOutput;  // the last bytes it wrote to standard error (at most kKeptErrorOutput)
};

// Runs `arguments[0]` with the other arguments (UTF-8 text) and waits for it, at most `timeoutSeconds`;
// a program still running then is ended (POSIX: SIGKILL to it; Windows: every process of the job it was
// started in) and `run.timedOut` is set. Its standard input is empty, its standard output is this
// process's, its standard error is captured. The program is found as the system finds a command:
// POSIX: a name without '/' on PATH (posix_spawnp), any other path as it is; Windows: CreateProcessW's
// search (".exe" added to a name without extension), the arguments quoted by QuoteArgument so that the
// program's CommandLineToArgvW gives them back exactly. Windows refuses a batch file (.bat, .cmd): the
// system would run it through cmd.exe, which reads its arguments again. False, with one line in
// `error`, when the program could not be started; `run` then tells nothing.
bool RunProgram(const std::vector<std::string>& arguments, uint32_t timeoutSeconds, ProgramRun& run,
                std::string& error);
