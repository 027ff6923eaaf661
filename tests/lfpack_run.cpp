/*
 * Runs the command line inside the test process against two temporary streams and reads them back
 * as strings, so exit code and text can be compared. The scratch directory's methods resolve names
 * against one root, taken from temp_ at construction.
 */
#include "tests/lfpack_run.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "fsutil/text.h"
#include "tools/lfpack/command_line.h"
#include "tools/platform/paths.h"

namespace lfrun {

namespace fs = std::filesystem;

namespace {

// Rewinds first because writing left the position at the end; closing deletes the temporary file,
// so a stream can be drained only once.
std::string Drain(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    text += static_cast<char>(c);
  }
  std::fclose(file);
  return text;
}

}  // namespace

Result Lfpack(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Result result;
  if (out == nullptr || err == nullptr) {
    // The code keeps its initial -1, since no command ran.
    result.err = "cannot make capture files";
    return result;
  }
  result.code = lfpack::RunCommandLine(args, out, err);
  result.out = Drain(out);
  result.err = Drain(err);
  return result;
}

ScratchDir::ScratchDir() {
  if (!temp_.Path().empty()) {
    path_ = PathFromUtf8(WideToUtf8(temp_.Path()));
  }
}

void ScratchDir::Write(const std::string& relative, const std::string& content) const {
  const fs::path file = path_ / PathFromUtf8(relative);
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

void ScratchDir::Write(const std::string& relative, const std::vector<uint8_t>& content) const {
  Write(relative, std::string(content.begin(), content.end()));
}

std::vector<std::string> ScratchDir::Names() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WithoutSummary(const std::string& err) {
  // Starting at size - 2 skips the closing newline: "a\nlfpack: wrote b\n" gives start 1 and last
  // 2, leaving "a\n"; a lone summary line leaves an empty string.
  const size_t start = err.empty() ? std::string::npos : err.rfind('\n', err.size() - 2);
  const size_t last = start == std::string::npos ? 0 : start + 1;
  const bool summary = err.find(": wrote ", last) != std::string::npos && err.back() == '\n';
  return summary ? err.substr(0, last) : err;
}

}  // namespace lfrun
