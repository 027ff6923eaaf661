// The package with the most entries an index may hold (500,000): made, read, extracted, checked.
//
//   bench_many_entries make PACKAGE [COUNT [DIRS [--empty]]]
//       packs COUNT entries (default 500000) spread over DIRS directories (default 500), named
//       dNNN/fNNNNNNN.txt; each holds its own number in decimal and a newline (2 to 8 bytes), or nothing
//       with --empty. Written with the lfpack library (dictionary property 22, preset 6).
//   bench_many_entries read PACKAGE
//       ReadPackageIndex once (an index this long takes the second pass); prints entries and total.
//   bench_many_entries extract PACKAGE DEST
//       ExtractPackage as the stub calls it (no hooks).
//   bench_many_entries check PACKAGE DEST
//       every entry's file exists below DEST with its recorded size; the contents of every 997th entry
//       are read back and compared.
//
// Each command prints its time to standard error; exit code 0 on success.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "fsutil/path.h"
#include "fsutil/text.h"
#include "package/reader.h"
#include "platform/win32.h"
#include "tools/package_check/package_texts.h"
#include "tools/package_writer/package_writer.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string EntryContent(size_t number, bool empty) { return empty ? std::string() : std::to_string(number) + "\n"; }

// The entry path's slash-separated UTF-8 bytes as a backslash-separated wide relative path.
std::wstring RelativePath(const std::string& path) {
  std::wstring wide = Utf8ToWide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

int Make(const char* packagePath, size_t count, size_t dirs, bool empty) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<lfpack::MemoryEntry> entries(count);
  char name[64];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "d%03zu/f%07zu.txt", i % dirs, i);
    entries[i].path = name;
    const std::string content = EntryContent(i, empty);
    entries[i].content.assign(content.begin(), content.end());
  }
  lfpack::PackOptions options;
  options.dictProp = 22;
  options.preset = 6;
  std::vector<uint8_t> package;
  std::string error;
  if (!lfpack::BuildPackage(entries, options, package, error)) {
    std::fprintf(stderr, "packing failed: %s\n", error.c_str());
    return 1;
  }
  std::FILE* out = std::fopen(packagePath, "wb");
  if (out == nullptr || std::fwrite(package.data(), 1, package.size(), out) != package.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "cannot write %s\n", packagePath);
    return 1;
  }
  std::fprintf(stderr, "made %zu entries in %zu directories, %zu bytes, in %.3f s\n", count, dirs, package.size(),
               Seconds(start));
  return 0;
}

int Read(const char* packagePath) {
  const auto start = std::chrono::steady_clock::now();
  PackageIndex index;
  IndexProblem refusal;
  const bool ok = ReadPackageIndex(Utf8ToWide(packagePath), index, refusal);
  const double seconds = Seconds(start);
  if (!ok) {
    std::fprintf(stderr, "read failed: %s\n", ToolText(refusal).c_str());
    return 1;
  }
  std::fprintf(stderr, "read %zu entries, total %llu bytes, index ends at %llu (first pass: %s), in %.3f s\n",
               index.entries.size(), static_cast<unsigned long long>(index.unpackedTotal),
               static_cast<unsigned long long>(index.dataOffset),
               refusal.fault == IndexFault::kNone ? "enough" : ToolText(refusal.fault), seconds);
  return 0;
}

int Extract(const char* packagePath, const char* dest) {
  const auto start = std::chrono::steady_clock::now();
  std::wstring error;
  if (!ExtractPackage(Utf8ToWide(packagePath), Utf8ToWide(dest), nullptr, nullptr, error)) {
    std::fprintf(stderr, "extraction failed (%zu units of error text)\n", error.size());
    return 1;
  }
  std::fprintf(stderr, "extracted in %.3f s\n", Seconds(start));
  return 0;
}

int Check(const char* packagePath, const char* dest) {
  const auto start = std::chrono::steady_clock::now();
  PackageIndex index;
  IndexProblem refusal;
  if (!ReadPackageIndex(Utf8ToWide(packagePath), index, refusal)) {
    std::fprintf(stderr, "read failed: %s\n", ToolText(refusal).c_str());
    return 1;
  }
  const std::wstring destDir = Utf8ToWide(dest);
  for (size_t i = 0; i < index.entries.size(); ++i) {
    const PackageEntry& entry = index.entries[i];
    const std::wstring path = JoinPath(destDir, RelativePath(entry.path));
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "missing: %s\n", entry.path.c_str());
      return 1;
    }
    LARGE_INTEGER zero{};
    LARGE_INTEGER end{};
    const bool sized =
        SetFilePointerEx(file, zero, &end, FILE_END) && static_cast<uint64_t>(end.QuadPart) == entry.size;
    bool same = true;
    if (sized && i % 997 == 0) {
      char buffer[64] = {};
      DWORD got = 0;
      const LARGE_INTEGER begin{};
      same = SetFilePointerEx(file, begin, nullptr, FILE_BEGIN) &&
             ReadFile(file, buffer, sizeof buffer, &got, nullptr) &&
             std::string(buffer, got) == EntryContent(i, entry.size == 0);
    }
    CloseHandle(file);
    if (!sized || !same) {
      std::fprintf(stderr, "wrong size or contents: %s\n", entry.path.c_str());
      return 1;
    }
  }
  std::fprintf(stderr, "checked %zu entries in %.3f s\n", index.entries.size(), Seconds(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "make" && argc >= 3 && argc <= 6) {
    const size_t count = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 500000;
    const size_t dirs = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 500;
    const bool empty = argc > 5 && std::strcmp(argv[5], "--empty") == 0;
    if (dirs == 0 || dirs > 1000 || count > 9999999) {
      std::fprintf(stderr, "COUNT at most 9999999, DIRS 1 to 1000\n");
      return 2;
    }
    return Make(argv[2], count, dirs, empty);
  }
  if (command == "read" && argc == 3) return Read(argv[2]);
  if (command == "extract" && argc == 4) return Extract(argv[2], argv[3]);
  if (command == "check" && argc == 4) return Check(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: %s make PACKAGE [COUNT [DIRS [--empty]]] | read PACKAGE | extract PACKAGE DEST | "
               "check PACKAGE DEST\n",
               argv[0]);
  return 2;
}
