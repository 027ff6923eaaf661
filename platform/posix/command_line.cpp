// The process command line: GetCommandLineW (built from argv with the Windows quoting),
// CommandLineToArgvW (the Windows splitting rules) and LocalFree.
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/posix/internal.h"
#include "platform/quote_argument.h"

namespace lf_posix {

namespace {

std::mutex& CommandLineLock() {
  static std::mutex lock;
  return lock;
}

// Set once, by RecordArguments or on the first GetCommandLineW; never freed (its pointer is handed out).
std::wstring* commandLine = nullptr;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Quoting is applied to every kind of white space, so that other parsers keep the arguments whole too.
bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r'; }

// The arguments this process was started with, from /proc/self/cmdline (for programs whose main() did
// not record them).
std::vector<std::wstring> ArgumentsFromProc() {
  std::vector<std::wstring> args;
  const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return args;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    args.push_back(Utf8ToUtf16(bytes.data() + start, end - start));
    start = end + 1;
  }
  return args;
}

// The running program's own file, for the command line "" (Windows answers with the module path).
std::wstring ProgramPath() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0) return std::wstring();
  path.resize(static_cast<size_t>(length));
  return Utf8ToUtf16(path);
}

void AppendQuoted(std::wstring& out, const std::wstring& arg) {
  bool needsQuotes = arg.empty();
  for (wchar_t c : arg) {
    if (IsSpace(c) || c == L'"') needsQuotes = true;
  }
  if (!needsQuotes) {
    out += arg;
    return;
  }
  AppendQuotedArgument(out, arg);
}

}  // namespace

std::wstring BuildCommandLine(const std::vector<std::wstring>& args) {
  std::wstring out;
  if (args.empty()) return out;
  // The program name knows no escapes: quoted when it holds white space, otherwise as it is.
  bool quote = args[0].empty();
  for (wchar_t c : args[0]) {
    if (IsSpace(c)) quote = true;
  }
  if (quote) out += L'"';
  out += args[0];
  if (quote) out += L'"';
  for (size_t i = 1; i < args.size(); ++i) {
    out += L' ';
    AppendQuoted(out, args[i]);
  }
  return out;
}

namespace {

// The program-name rule: the name runs up to the closing quote when it starts with one, otherwise up to
// the first blank; it knows no escapes. Returns the position after the name and the blanks that follow;
// `program`, when given, receives the name.
const wchar_t* TakeProgramName(const wchar_t* line, std::wstring* program) {
  const wchar_t* s = line;
  const wchar_t* start = s;
  if (*s == L'"') {
    start = ++s;
    while (*s != 0 && *s != L'"') ++s;
    if (program != nullptr) program->assign(start, s);
    if (*s == L'"') ++s;
  } else {
    while (*s != 0 && !IsBlank(*s)) ++s;
    if (program != nullptr) program->assign(start, s);
  }
  while (IsBlank(*s)) ++s;
  return s;
}

}  // namespace

const wchar_t* SkipProgramName(const wchar_t* line) { return TakeProgramName(line, nullptr); }

void RecordArguments(int argc, char** argv) {
  std::vector<std::wstring> args;
  for (int i = 0; i < argc; ++i) args.push_back(Utf8ToUtf16(argv[i], std::strlen(argv[i])));
  std::lock_guard<std::mutex> guard(CommandLineLock());
  if (commandLine == nullptr) commandLine = new std::wstring(BuildCommandLine(args));
}

}  // namespace lf_posix

using namespace lf_posix;

LPWSTR WINAPI GetCommandLineW() {
  std::lock_guard<std::mutex> guard(CommandLineLock());
  if (commandLine == nullptr) commandLine = new std::wstring(BuildCommandLine(ArgumentsFromProc()));
  return commandLine->data();
}

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR line, int* numArgs) {
  if (numArgs == nullptr || line == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::wstring> args;
  if (*line == 0) {
    // An empty command line stands for the program alone.
    args.push_back(ProgramPath());
  } else {
    std::wstring program;
    const wchar_t* s = TakeProgramName(line, &program);
    args.push_back(program);
    // The other arguments. `quotes` counts quote characters of the current run: 1 inside quotes; a
    // third quote in a row gives a literal quote and leaves the quoted part.
    if (*s != 0) {
      std::wstring current;
      int quotes = 0;
      size_t backslashes = 0;
      for (;;) {
        if (*s == 0 || (IsBlank(*s) && quotes == 0)) {
          current.append(backslashes, L'\\');
          backslashes = 0;
          args.push_back(current);
          current.clear();
          while (IsBlank(*s)) ++s;
          if (*s == 0) break;
          continue;
        }
        if (*s == L'\\') {
          ++backslashes;
          ++s;
          continue;
        }
        if (*s == L'"') {
          current.append(backslashes / 2, L'\\');
          const bool escaped = backslashes % 2 == 1;
          backslashes = 0;
          ++s;
          if (escaped) {
            current += L'"';
            continue;
          }
          ++quotes;
          while (*s == L'"') {
            if (++quotes == 3) {
              current += L'"';
              quotes = 0;
            }
            ++s;
          }
          if (quotes == 2) quotes = 0;
          continue;
        }
        current.append(backslashes, L'\\');
        backslashes = 0;
        current += *s++;
      }
    }
  }
  // One block: the pointer array (with a final nullptr), then the strings; LocalFree releases it.
  size_t units = 0;
  for (const auto& arg : args) units += arg.size() + 1;
  const size_t pointerBytes = (args.size() + 1) * sizeof(LPWSTR);
  auto* block = static_cast<unsigned char*>(std::malloc(pointerBytes + units * sizeof(wchar_t)));
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto** pointers = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<wchar_t*>(block + pointerBytes);
  for (size_t i = 0; i < args.size(); ++i) {
    pointers[i] = text;
    std::memcpy(text, args[i].c_str(), (args[i].size() + 1) * sizeof(wchar_t));
    text += args[i].size() + 1;
  }
  pointers[args.size()] = nullptr;
  *numArgs = static_cast<int>(args.size());
  return pointers;
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}
