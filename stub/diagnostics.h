// The two modes for the people who build the installer: --dump-stage and --test-extract. Both write
// fixed English lines to standard error (as UTF-8), whatever --auto says.
#pragma once

#include <cstdint>
#include <string>

// Writes the embedded package to `file`, then "dumped\n" or "dump failed\n". Returns ExitCode::Ok or
// ExitCode::DumpFailed.
uint32_t RunDumpStage(const std::wstring& file);

// Lists `package` (header line, one line per entry, also after a refused index) and extracts it into
// `destination` (extract line). Returns ExitCode::Ok or ExitCode::TestExtractFailed; the listing's
// result does not count.
uint32_t RunTestExtract(const std::wstring& package, const std::wstring& destination);

// The lines of --test-extract, without writing them (narrow texts are UTF-8 and go out as they are).
std::string FormatHeaderLine(bool ok, const std::string& error, size_t count, uint64_t total, unsigned prop);
std::string FormatEntryLine(size_t position, const std::string& path, uint64_t size, uint64_t offset);
std::string FormatExtractLine(bool ok, const std::wstring& error);
