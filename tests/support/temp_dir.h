// A unique directory under the system's temporary directory, removed with everything in it when the
// object goes away.
#pragma once

#include <string>

namespace lftest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, without a trailing separator; empty if it could not be created.
  const std::wstring& Path() const { return path_; }
  // The directory joined with `name` by a backslash.
  std::wstring File(const std::wstring& name) const;

 private:
  std::wstring path_;
};

// Deletes `path` and everything below it; a directory link is removed itself and never entered.
bool RemoveTreeForTests(const std::wstring& path);

}  // namespace lftest
