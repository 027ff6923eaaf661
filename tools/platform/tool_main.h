// The entry point of a command-line tool (lfpack): the platform's own entry point hands the program its
// arguments once, as UTF-8 text. On Windows they come as UTF-16 (wmain) and are converted here; an
// argument that is not valid UTF-16 ends the program with exit code 2 and one line on standard error.
// On POSIX they are the bytes the program was given.
#pragma once

#include <string>
#include <vector>

// Defined by the program: runs it with `arguments` (the program name left out), returns its exit code.
int ToolMain(const std::vector<std::string>& arguments);
