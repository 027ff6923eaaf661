#include "tools/platform/console_output.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "fsutil/text.h"
#include "platform/utf8_bytes.h"

namespace {

// The console behind `stream`, or nullptr when it is redirected to a file, a pipe or nothing.
HANDLE ConsoleOf(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor < 0) {
    return nullptr;
  }
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) {
    return nullptr;
  }
  return handle;
}

}  // namespace

bool WriteText(std::FILE* stream, std::string_view utf8) {
  HANDLE console = ConsoleOf(stream);
  if (console == nullptr) {
    return WriteUtf8Bytes(stream, utf8);
  }
  // Whatever the C stream holds goes first, so the order of the text stays.
  std::fflush(stream);
  // Shown text: what is not UTF-8 shows as U+FFFD. Text that does not convert at all is not written.
  const std::wstring wide = Utf8ToWide(std::string(utf8));
  if (!utf8.empty() && wide.empty()) {
    return false;
  }
  size_t done = 0;
  while (done < wide.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}
