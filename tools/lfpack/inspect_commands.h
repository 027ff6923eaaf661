// Looking inside a finished setup or a package without running it: the setup's own facts for
// `lfpack list`, `lfpack extract FILE DIR [--no-verify]` and `lfpack verify FILE`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lfpack {

// Writes the facts of the setup `file` (read from `path`) to `out`: its version record's numbers and
// strings, the icon's images, the size and SHA-256 of STAGE against STAGE_SHA256, the certificate table;
// then the package in STAGE as `lfpack list` shows a package. False, with the reason in `error`, when the
// setup cannot be read, has no STAGE, or the package's parser refuses it (what it accepted is listed).
bool ListSetup(const std::string& path, std::vector<uint8_t> file, std::FILE* out, std::string& error);

// The problems `lfpack verify` finds in the setup or package at `path`, one line each (none: it passes).
// A setup: STAGE matches STAGE_SHA256, its package decodes in full (tools/package_check), the resource
// section, the version record and the icon group read back, and a certificate table, if there is one,
// is well formed. A package: it decodes in full.
std::vector<std::string> VerifyFile(const std::string& path);

// Extracts the package of the setup or package file `path` into `dir` with the stub's own extractor:
// `dir` is created when it is missing and refused when it is not an empty directory; a setup whose STAGE
// does not match STAGE_SHA256 (or that has none) is refused unless `noVerify`. On a failure nothing that
// was extracted stays (a `dir` this call created is removed). `entries` and `bytes` tell what was
// written. False with a one-line `error`.
bool ExtractFile(const std::string& path, const std::string& dir, bool noVerify, uint64_t& entries, uint64_t& bytes,
                 std::string& error);

// The commands with `args` starting at their first operand. Return the process exit code: 0, 1 for a
// refusal or a finding, 2 for a command-line error (the usage is printed on `err`).
int RunExtractCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int RunVerifyCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace lfpack
