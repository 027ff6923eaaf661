// A program with the wide GUI entry point, started by test_platform: it checks that the command line it
// was given reaches it (GetCommandLineW split by CommandLineToArgvW, and wWinMain's own argument) and
// ends with 42, or with 1 or 2 naming the check that failed.
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

std::vector<std::wstring> Split(const wchar_t* line) {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(line, &count);
  std::vector<std::wstring> out;
  for (int i = 0; args != nullptr && i < count; ++i) out.emplace_back(args[i]);
  LocalFree(args);
  return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  const std::vector<std::wstring> expected = {L"plain",    L"two words",    L"",      L"D:\\out\\", L"say \"hi\"",
                                              L"a\\\\\"b", L"\x5B89\x88C5", L"--auto"};
  std::vector<std::wstring> args = Split(GetCommandLineW());
  if (args.empty()) return 1;
  args.erase(args.begin());
  if (args != expected) return 1;
  // wWinMain receives the command line after the program name.
  std::vector<std::wstring> tail = Split((L"program " + std::wstring(commandLine)).c_str());
  tail.erase(tail.begin());
  if (tail != expected) return 2;
  return 42;
}
