// Running lfpack's command line inside a test, and scratch directories for its files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace lfrun {

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

// lfpack::RunCommandLine with `args`, standard output and standard error captured.
Result Lfpack(const std::vector<std::string>& args);

// A fresh directory under the temporary directory, removed with everything in it at the end
// (lftest::TempDir), seen as std::filesystem paths.
class ScratchDir {
 public:
  ScratchDir();

  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }
  // Writes `content` to `relative` (UTF-8, '/' between folders), creating the folders on its way.
  void Write(const std::string& relative, const std::string& content) const;
  void Write(const std::string& relative, const std::vector<uint8_t>& content) const;
  // The names in the directory itself (not below it), sorted.
  std::vector<std::string> Names() const;

 private:
  lftest::TempDir temp_;
  std::filesystem::path path_;
};

std::string ReadText(const std::filesystem::path& path);

// Standard error of a successful run without its closing summary line ("lfpack: wrote ..." or
// "lfpack setup: wrote ..."), for tests of the lines before it.
std::string WithoutSummary(const std::string& err);

}  // namespace lfrun
