#include "stub/diagnostics.h"

#include "extract/callbacks.h"
#include "extract/extractor.h"
#include "fsutil/text.h"
#include "package/index.h"
#include "package/reader.h"
#include "stub/console.h"
#include "stub/exit_code.h"
#include "stub/stage.h"

namespace {

// A narrow text as a %hs conversion prints it: its bytes up to the first zero byte.
std::string UpToZero(const std::string& text) { return std::string(text.c_str()); }

}  // namespace

std::string FormatHeaderLine(bool ok, const std::string& error, size_t count, uint64_t total, unsigned prop) {
  return "header ok=" + std::to_string(ok ? 1 : 0) + " err=" + UpToZero(error) + " count=" + std::to_string(count) +
         " total=" + std::to_string(total) + " prop=" + std::to_string(prop) + "\n";
}

std::string FormatEntryLine(size_t position, const std::string& path, uint64_t size, uint64_t offset) {
  return "  [" + std::to_string(position) + "] " + UpToZero(path) + " size=" + std::to_string(size) +
         " off=" + std::to_string(offset) + "\n";
}

std::string FormatExtractLine(bool ok, const std::wstring& error) {
  return "extract ok=" + std::to_string(ok ? 1 : 0) + " err=" + WideToUtf8(error) + "\n";
}

uint32_t RunDumpStage(const std::wstring& file) {
  const bool written = WriteStageToFile(file);
  WriteStandardError(written ? "dumped\n" : "dump failed\n");
  return written ? ExitCode::Ok : ExitCode::DumpFailed;
}

uint32_t RunTestExtract(const std::wstring& package, const std::wstring& destination) {
  PackageIndex index;
  std::string indexError;
  const bool listed = ReadPackageIndex(package, index, indexError);
  WriteStandardError(FormatHeaderLine(listed, indexError, index.entries.size(), index.unpackedTotal,
                                      static_cast<unsigned>(index.dictProp)));
  for (size_t i = 0; i < index.entries.size(); ++i) {
    const PackageEntry& entry = index.entries[i];
    WriteStandardError(FormatEntryLine(i, entry.path, entry.size, entry.offset));
  }

  std::wstring error;
  const bool extracted = ExtractPackage(package, destination, ProgressCallback(), CancelCallback(), error);
  WriteStandardError(FormatExtractLine(extracted, error));
  return extracted ? ExitCode::Ok : ExitCode::TestExtractFailed;
}
