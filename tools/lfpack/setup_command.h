// `lfpack setup`: a finished setup from the prebuilt stub, a payload and optional branding. The stub's
// STAGE resource is replaced by the package, STAGE_SHA256 by the package's SHA-256, and on request the
// icon group IDI_APP (with its images) and the numbers and strings of the version record.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace lfpack {

// The whole command: `lfpack setup OUT.exe --stub STUB.exe (--from DIR | --package PKG.lfpk) [options]`
// with `args` starting at OUT.exe. Returns the process exit code (0, 1 failure, 2 command-line error).
int RunSetupCommand(const std::vector<std::string>& args, std::FILE* err);

}  // namespace lfpack
