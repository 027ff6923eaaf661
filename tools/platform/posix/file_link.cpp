/*
 * Asks lstat about the link itself, so a dangling link counts too.
 */
#include "tools/platform/file_link.h"

#include <sys/stat.h>

bool IsLink(const std::filesystem::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}
