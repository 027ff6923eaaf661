// Process and system odds and ends: GetCurrentProcessId, GetTempPathW, Sleep, GetTickCount64, MessageBoxW.
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/internal.h"

using namespace lf_posix;

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD WINAPI GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  const char* variable = std::getenv("TMPDIR");
  std::string path = variable != nullptr && variable[0] != 0 ? std::string(variable) : std::string("/tmp");
  if (path[0] != '/') {
    // Windows answers with a full path; a relative TMPDIR is taken against the current directory.
    std::string cwd(4096, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) {
      SetLastError(ErrorFromErrno(errno));
      return 0;
    }
    cwd.resize(std::strlen(cwd.c_str()));
    path = cwd + "/" + path;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.back() != '/') path += '/';
  const std::wstring wide = Utf8ToUtf16(path);
  const auto needed = static_cast<DWORD>(wide.size() + 1);
  // Too small: the size needed, terminator included; the path is not written and the buffer is
  // cleared to zeros, as Wine does.
  if (buffer == nullptr || bufferLength < needed) {
    for (DWORD i = 0; buffer != nullptr && i < bufferLength; ++i) buffer[i] = 0;
    return needed;
  }
  for (size_t i = 0; i < wide.size(); ++i) buffer[i] = wide[i];
  buffer[wide.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return needed - 1;
}

void WINAPI Sleep(DWORD milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

ULONGLONG WINAPI GetTickCount64() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

int WINAPI MessageBoxW(HWND /*owner*/, LPCWSTR text, LPCWSTR caption, UINT /*type*/) {
  // One block on standard error: "[caption] text\n", UTF-8, written with a single write().
  auto toUtf8 = [](LPCWSTR wide, const char* fallback) {
    if (wide == nullptr) return std::string(fallback);
    std::string out;
    size_t length = 0;
    while (wide[length] != 0) ++length;
    if (!Utf16ToUtf8(wide, length, out)) {
      // A lone surrogate: shown as U+FFFD, unit by unit.
      out.clear();
      for (size_t i = 0; i < length; ++i) {
        std::string piece;
        if (!Utf16ToUtf8(wide + i, 1, piece)) piece = "\xEF\xBF\xBD";
        out += piece;
      }
    }
    return out;
  };
  // Appended piece by piece: GCC 12 at -O3 sees a false overlap (-Wrestrict) in "[" + std::string&&.
  std::string block = "[";
  block += toUtf8(caption, "Error");
  block += "] ";
  block += toUtf8(text, "");
  block += '\n';
  size_t written = 0;
  WriteAll(STDERR_FILENO, block.data(), block.size(), written);
  return IDOK;
}
