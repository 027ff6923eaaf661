// POSIX side of host.h: the current directory and the environment as UTF-8, turned into UTF-16 units.
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "fsutil/text.h"
#include "sample/setupui/host.h"

std::wstring CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (buffer.size() > (1u << 20)) {
      return std::wstring();
    }
    buffer.resize(buffer.size() * 2);
  }
  return Utf8ToWide(std::string(buffer.data()));
}

std::wstring EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? Utf8ToWide(std::string(value)) : std::wstring();
}
