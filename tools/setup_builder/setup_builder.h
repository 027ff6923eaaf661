// The installer builder: a setup made of the stub with the package (packed from a folder or given), the
// icon and the version record asked for, signed when asked, written under a temporary name and renamed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "tools/package_writer/package_writer.h"
#include "tools/setup_builder/setup_options.h"

namespace lfpack {

// What a finished setup holds, for the closing line.
struct SetupReport {
  OutputTotals totals;
  size_t signedFiles = 0;
  bool certificateTable = false;
};

// Every step after the command line; false with the refusal in `error` (one line, then with a signing
// command the last lines of its error output). Whatever can be refused without signing (the output's
// place, the stub, the icon, the version, the payload's names) is refused before the first signing.
bool BuildSetup(const SetupOptions& o, std::FILE* err, SetupReport& report, std::string& error);

}  // namespace lfpack
