// The stub's own process exit codes. After an install run that reached the launch, the setup UI's exit
// code is passed on instead, whatever its value.
#pragma once

#include <cstdint>

namespace ExitCode {
inline constexpr uint32_t Ok =
    0;  // another instance runs (after the notice), the dump was written, or the test extraction succeeded
inline constexpr uint32_t WorkDirFailed = 1;      // the working directory could not be created
inline constexpr uint32_t StageWriteFailed = 2;   // the package copy could not be written into the working directory
inline constexpr uint32_t ExtractFailed = 3;      // the package copy could not be extracted
inline constexpr uint32_t SetupUiMissing = 4;     // no setupui.exe file after the extraction
inline constexpr uint32_t LaunchFailed = 5;       // setupui.exe could not be started
inline constexpr uint32_t TestExtractFailed = 8;  // --test-extract: the extraction of the given package failed
inline constexpr uint32_t DumpFailed = 9;         // --dump-stage: the package could not be written to the named file
}  // namespace ExitCode
