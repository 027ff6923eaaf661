// What a setup is built from and how: the output, the stub, the payload (a folder to pack or a package),
// the icon and version changes, and the signing.
#pragma once

#include <cstdint>
#include <filesystem>

#include "tools/package_writer/pack_options.h"
#include "tools/setup_builder/version_record.h"
#include "tools/signing/sign_command.h"

namespace lfpack {

struct SetupOptions {
  std::filesystem::path out;      // OUT.exe
  std::filesystem::path stub;     // --stub
  std::filesystem::path from;     // --from; empty when not given
  std::filesystem::path package;  // --package; empty when not given
  std::filesystem::path icon;     // --icon; empty when not given
  PackOptions pack;
  bool packOptionGiven = false;
  VersionChanges version;
  SignTemplate sign;                           // --sign-command, split; no arguments: no signing
  bool signPayload = false;                    // --sign-payload
  uint32_t signTimeout = kDefaultSignTimeout;  // --sign-timeout SECONDS
};

}  // namespace lfpack
