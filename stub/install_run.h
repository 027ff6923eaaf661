// The install run: the embedded package becomes files in the working directory, setupui.exe runs from
// there with the stub's own arguments, and its exit code becomes the stub's.
#pragma once

#include <cstdint>
#include <string>

// Runs the install in `workDir`, an existing directory given without a trailing separator. Returns the
// setup UI's exit code, or StageWriteFailed, ExtractFailed, SetupUiMissing, LaunchFailed after the
// failure was reported. `workDir` is removed on every path except a failed launch.
uint32_t RunInstall(const std::wstring& workDir);

// The child's command line: the quoted setup UI path, then every argument of the stub after its
// program path, each quoted and preceded by one space.
std::wstring BuildSetupUiCommandLine(const std::wstring& setupUiPath);
