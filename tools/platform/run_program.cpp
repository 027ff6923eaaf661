/*
 * Clears the result and rejects an empty command before handing over to the build's
 * RunGivenProgram.
 */
#include "tools/platform/run_program.h"

bool RunProgram(const std::vector<std::string>& arguments, uint32_t timeoutSeconds, ProgramRun& run,
                std::string& error) {
  run = ProgramRun{};
  if (arguments.empty() || arguments[0].empty()) {
    error = "no program given";
    return false;
  }
  return RunGivenProgram(arguments, timeoutSeconds, run, error);
}

void KeepErrorOutput(std::string& kept, const char* data, size_t n) {
  kept.append(data, n);
  if (kept.size() > kKeptErrorOutput) {
    // Drops the oldest bytes: 16000 kept plus 1000 new makes 17000, so the first 616 go.
    kept.erase(0, kept.size() - kKeptErrorOutput);
  }
}
