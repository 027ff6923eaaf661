#include "extract/extractor.h"

#include <vector>

#include "extract/entry_sequencer.h"
#include "extract/fault_text.h"
#include "extract/lzma2_stream.h"
#include "extract/output_file.h"
#include "fsutil/path.h"
#include "fsutil/scoped_file.h"
#include "fsutil/text.h"
#include "package/index.h"
#include "package/reader.h"
#include "platform/verbatim.h"
#include "platform/win32.h"

namespace {

constexpr DWORD kPieceSize = 1048576;
constexpr wchar_t kReadFailedText[] = L"读取安装包失败";

// A text of the stub's table (extract/fault_text.h) as the extractor's errors hold it.
std::wstring Wide(const char* text) { return Utf8ToWide(text); }

}  // namespace

bool ExtractPackage(const std::wstring& packagePath, const std::wstring& destDir, const ProgressCallback& progress,
                    const CancelCallback& cancel, std::wstring& error) {
  PackageIndex index;
  IndexProblem problem;
  if (!ReadPackageIndex(packagePath, index, problem)) {
    error = Utf8ToWide(StubText(problem));
    return false;
  }

  ScopedFile package(CreateFileW(packagePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!package.IsOpen()) {
    error = Wide(StubText(IndexFault::kCannotOpen));
    return false;
  }
  // The data part runs from dataOffset to the end of the file; the header's packedSize is not used.
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(index.dataOffset);
  // A package whose data cannot be reached fails as a read of the package does.
  if (!SetFilePointerEx(package.Get(), position, nullptr, FILE_BEGIN)) {
    error = kReadFailedText;
    return false;
  }

  Lzma2Stream stream;
  if (!stream.Init(index.dictProp)) {
    error = Wide(StubText(stream.lastFault));
    return false;
  }
  if (!EnsureDirectory(destDir)) {
    error = L"无法创建安装目录：" + destDir;
    return false;
  }

  // Entry files are created below the destination's literal form: on Windows an accepted entry name such
  // as "NUL ." or "COM1 " would otherwise name a device instead of a file in the destination.
  const std::wstring entryRoot = VerbatimDirectory(destDir);
  bool fileOpen = false;
  OutputFile output;
  uint64_t nextEntry = 0;
  uint64_t remaining = 0;
  uint64_t bytesDone = 0;
  CheckedDirectories checked;
  EntrySequencer sequencer(fileOpen, output, nextEntry, index, entryRoot, error, remaining, &checked);
  if (!sequencer.OpenNext()) return false;

  std::vector<uint8_t> piece(kPieceSize);
  bool finished = false;
  for (;;) {
    DWORD got = 0;
    if (ReadFile(package.Get(), piece.data(), kPieceSize, &got, nullptr) == FALSE) {
      error = kReadFailedText;
      break;
    }
    if (got == 0) {
      finished = true;
      break;
    }
    if (cancel && cancel()) {
      error = L"用户取消";
      break;
    }
    bool sinkRefused = false;
    const DecodedSink sink(fileOpen, remaining, output, error, bytesDone, progress, index, sequencer);
    const bool fed = stream.Feed(piece.data(), got, [&](const uint8_t* data, uint64_t size) {
      const bool accepted = sink(data, size);
      if (!accepted) sinkRefused = true;
      return accepted;
    });
    if (!fed) {
      // A refusal of the sink left its own text (a write or a file creation) in `error`.
      if (!sinkRefused) error = Wide(StubText(stream.lastFault));
      break;
    }
  }

  package.Close();
  if (fileOpen) output.Close();
  if (!finished) return false;
  if (bytesDone == index.unpackedTotal) return true;
  error = L"安装包不完整（" + FormatSize(bytesDone) + L" / " + FormatSize(index.unpackedTotal) + L"）";
  return false;
}
