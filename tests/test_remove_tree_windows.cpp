// RemoveTree where only Windows can show it (run under Wine): a tree of which another process holds a
// file open.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fsutil/path.h"
#include "fsutil/remove_tree.h"
#include "tests/support/file_checks.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using lftest::Exists;

// Starts the hold_file helper on `file` for `milliseconds` and waits until it holds the file.
bool HoldFile(const std::wstring& file, DWORD milliseconds, const std::wstring& marker, PROCESS_INFORMATION& process) {
  const char* program = std::getenv("LF_HOLD_FILE");
  if (program == nullptr) return false;
  const std::wstring path = lftest::Wide(program);
  const std::wstring commandLine =
      L"\"" + path + L"\" \"" + file + L"\" " + std::to_wstring(milliseconds) + L" \"" + marker + L"\"";
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (!CreateProcessW(path.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  for (int waited = 0; waited < 30000; waited += 10) {
    if (Exists(marker)) return true;
    Sleep(10);
  }
  return false;
}

// A tree of a few files and directories; `held` is one of its files.
void MakeTree(const std::wstring& root) {
  ASSERT_TRUE(EnsureDirectory(JoinPath(root, L"data\\sub")));
  for (const wchar_t* name : {L"a.txt", L"data\\held.bin", L"data\\sub\\c.txt", L"z.txt"}) {
    ASSERT_TRUE(lftest::WriteFileBytes(JoinPath(root, name), lftest::ToBytes("x")));
  }
}

TEST(RemoveTreeRetries, AFileHeldForAMomentIsRemovedOnceReleased) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring root = temp.File(L"tree");
  MakeTree(root);
  PROCESS_INFORMATION holder{};
  ASSERT_TRUE(HoldFile(JoinPath(root, L"data\\held.bin"), 1000, temp.File(L"ready"), holder));
  // Held without delete sharing: a plain deletion fails now.
  EXPECT_FALSE(DeleteFileW(JoinPath(root, L"data\\held.bin").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(RemoveTree(root));
  EXPECT_FALSE(Exists(root));
  WaitForSingleObject(holder.hProcess, INFINITE);
  CloseHandle(holder.hThread);
  CloseHandle(holder.hProcess);
}

TEST(RemoveTreeRetries, AFileHeldPastTheBudgetStaysAndEverythingElseGoes) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring root = temp.File(L"tree");
  MakeTree(root);
  PROCESS_INFORMATION holder{};
  // Held 4 s longer than the removal retries.
  ASSERT_TRUE(HoldFile(JoinPath(root, L"data\\held.bin"), static_cast<DWORD>(kRemoveTreeBudgetMilliseconds + 4000),
                       temp.File(L"ready"), holder));
  const ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(RemoveTree(root));  // the product's call
  const ULONGLONG spent = GetTickCount64() - start;
  EXPECT_GE(spent, kRemoveTreeBudgetMilliseconds);
  // The holder lets go 4 s after the budget: the file left behind shows that the retries ended before then, whatever
  // the machine's load made of the time.
  EXPECT_TRUE(Exists(JoinPath(root, L"data\\held.bin")));
  for (const wchar_t* gone : {L"a.txt", L"z.txt", L"data\\sub"}) {
    EXPECT_FALSE(Exists(JoinPath(root, gone))) << testing::PrintToString(std::wstring(gone));
  }
  WaitForSingleObject(holder.hProcess, INFINITE);
  CloseHandle(holder.hThread);
  CloseHandle(holder.hProcess);
}

}  // namespace
