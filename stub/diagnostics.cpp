/*
 * Builds the lines of the two diagnostic modes and runs those modes. Each line is assembled as one
 * string, newline included, and then goes to WriteStandardError in a single call. RunTestExtract
 * reads and prints the index first, then starts the extraction.
 */
#include "stub/diagnostics.h"

#include "extract/callbacks.h"
#include "extract/extractor.h"
#include "extract/fault_text.h"
#include "fsutil/text.h"
#include "package/index.h"
#include "package/reader.h"
#include "stub/console.h"
#include "stub/exit_code.h"
#include "stub/stage.h"

namespace {

// Appends `value` in decimal, as %llu prints it.
void AppendDecimal(std::string& line, uint64_t value) {
  // The largest uint64_t, 18446744073709551615, has 20 digits, so the buffer cannot overflow.
  char digits[20];
  size_t count = 0;
  // Digits come out lowest first and are appended in reverse: 305 is stored as 5, 0, 3. Testing
  // after the first pass makes 0 print as "0" instead of nothing.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) line += digits[--count];
}

}  // namespace

// The lines are appended to one string piece by piece: a narrow text goes in as a %hs conversion prints
// it, its bytes up to the first zero byte.
std::string FormatHeaderLine(bool ok, const std::string& error, size_t count, uint64_t total, unsigned prop) {
  std::string line = "header ok=";
  line += ok ? '1' : '0';
  line += " err=";
  line += error.c_str();
  line += " count=";
  AppendDecimal(line, count);
  line += " total=";
  AppendDecimal(line, total);
  line += " prop=";
  AppendDecimal(line, prop);
  line += '\n';
  return line;
}

std::string FormatEntryLine(size_t position, const std::string& path, uint64_t size, uint64_t offset) {
  std::string line = "  [";
  AppendDecimal(line, position);
  line += "] ";
  line += path.c_str();
  line += " size=";
  AppendDecimal(line, size);
  line += " off=";
  AppendDecimal(line, offset);
  line += '\n';
  return line;
}

std::string FormatExtractLine(bool ok, const std::wstring& error) {
  std::string line = "extract ok=";
  line += ok ? '1' : '0';
  line += " err=";
  // Appended whole, unlike the narrow texts above, which end at their first zero byte.
  line += WideToUtf8(error);
  line += '\n';
  return line;
}

uint32_t RunDumpStage(const std::wstring& file) {
  DWORD writeError = 0;
  // The printed line is the same for a missing resource and a failed write; writeError is not
  // shown.
  const bool written = WriteStageToFile(file, writeError);
  WriteStandardError(written ? "dumped\n" : "dump failed\n");
  return written ? ExitCode::Ok : ExitCode::DumpFailed;
}

uint32_t RunTestExtract(const std::wstring& package, const std::wstring& destination) {
  PackageIndex index;
  IndexProblem problem;
  const bool listed = ReadPackageIndex(package, index, problem);
  WriteStandardError(FormatHeaderLine(listed, StubText(problem), index.entries.size(), index.unpackedTotal,
                                      static_cast<unsigned>(index.dictProp)));
  for (size_t i = 0; i < index.entries.size(); ++i) {
    const PackageEntry& entry = index.entries[i];
    WriteStandardError(FormatEntryLine(i, entry.path, entry.size, entry.offset));
  }

  std::wstring error;
  // The extractor gets the package path, not the index read above, so it runs even after a refused
  // listing.
  const bool extracted = ExtractPackage(package, destination, ProgressCallback(), CancelCallback(), error);
  WriteStandardError(FormatExtractLine(extracted, error));
  return extracted ? ExitCode::Ok : ExitCode::TestExtractFailed;
}
