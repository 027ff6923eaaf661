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

// Finds the program that `name` (UTF-8, a command's first argument) names, as RunProgram runs it.
// POSIX: a name without '/' is looked for in the folders of PATH as the shell looks for a command (an
// empty entry is the current folder; without PATH /bin and /usr/bin): the first regular file there that
// may be run, else the first regular file; any other name is a path, which must name something that is
// not a folder. Windows: a name with '\', '/' or ':' is a path (relative ones from the current folder);
// any other name is looked for only in the folders of PATH that are full paths, never in the current
// folder or the program's own. A last component without '.' is tried with ".exe" added first (as
// CreateProcessW adds it), then as it is; the path is made full the way the system opens it (trailing
// dots and spaces dropped); it must be an existing file that is not a folder. True with that file's path in `path`;
// false when no file is found.
bool FindProgram(const std::string& name, std::string& path);

// Runs the program at the path `arguments[0]` (as FindProgram gives it; it is not searched for) with
// the other arguments (UTF-8 text) and waits for it, at most `timeoutSeconds`, without polling: the
// wait ends when the program ends, writes or its time is up. When it has ended, or its time is up, or
// this process is interrupted (tools/platform/remove_on_interrupt.h), every process it started is ended
// with it and waited for, so that none of them is left running, writing into files or holding this
// process's output open. POSIX: the program runs in a session and process group of its own, without a
// controlling terminal; this process becomes a subreaper, so that the processes the program leaves come
// to it; the whole process group is ended with SIGKILL (`run.timedOut` set when its time was up). A
// process that leaves the group on purpose (setsid, setpgid) is out of reach and keeps running, but it
// holds none of this process's own output: standard output reaches it through a pipe this process
// copies from while the program runs. Windows: the program runs in a job object that also ends every
// process of it when this process ends; the job is ended. Its standard input is empty, its standard
// error is captured. Windows refuses a file that is not an executable image by its content (MZ and PE
// headers: a batch file or script, a program of another system) and a batch file by its name (.bat,
// .cmd), which the system would run through cmd.exe; the arguments are quoted by QuoteArgument so that
// the program's CommandLineToArgvW gives them back exactly. False, with one line in `error`, when the
// program could not be started; `run` then tells nothing.
bool RunProgram(const std::vector<std::string>& arguments, uint32_t timeoutSeconds, ProgramRun& run,
                std::string& error);

// What both builds do alike (tools/platform/run_program.cpp), and the part RunProgram leaves to each build.

// Appends `n` bytes the program wrote to standard error to `kept`, keeping only the last kKeptErrorOutput.
void KeepErrorOutput(std::string& kept, const char* data, size_t n);

// The build's half of RunProgram (tools/platform/<build>/run_program.cpp): the same, called with a
// program given (`arguments[0]` is not empty) and `run` cleared.
bool RunGivenProgram(const std::vector<std::string>& arguments, uint32_t timeoutSeconds, ProgramRun& run,
                     std::string& error);
