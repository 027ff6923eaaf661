// The working directory where only Windows can show it (run under Wine): the security descriptor it is
// made with.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fsutil/path.h"
#include "platform/ownership.h"
#include "tests/support/file_checks.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"
#include "workdir/workdir.h"

namespace {

using lftest::Exists;

// The security descriptor's parts named by `what` in the system's text form, or "<unreadable>".
std::wstring DescriptorText(const std::wstring& path, SECURITY_INFORMATION what) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr, &descriptor) !=
      ERROR_SUCCESS) {
    return L"<unreadable>";
  }
  LPWSTR text = nullptr;
  std::wstring result = L"<unconvertible>";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, what, &text, nullptr)) {
    result = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return result;
}

std::wstring CurrentUserSidText() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  std::vector<BYTE> buffer(1024);
  DWORD needed = 0;
  std::wstring result;
  if (GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) {
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      result = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return result;
}

// The directory's access list as read back. Windows keeps the descriptor as given. Wine does not keep
// it: it turns the descriptor into Unix permissions and shows an access list made from those, here
// full access for SYSTEM and the user and no entry for Everyone (a directory made without the
// descriptor shows read access for Everyone, "(A;OICI;0x1200a9;;;WD)"). Wine cannot show the
// Administrators entry, the protection from the parent, or inheritance below.
void ExpectPrivateAccessList(const std::wstring& path, const std::wstring& user) {
  const std::wstring text = DescriptorText(path, DACL_SECURITY_INFORMATION);
  // As chosen for this process's token (Wine runs programs unelevated: the user is in the list).
  const std::wstring windows = PrivateDirectoryAccessList(CurrentTokenKind(), user);
  const std::wstring wine = L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + user + L")";
  EXPECT_TRUE(text == windows || text == wine) << testing::PrintToString(text);
}

TEST(WorkDirSecurity, OnlyTheUserSystemAndAdministratorsInheritedBelow) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring user = CurrentUserSidText();
  ASSERT_FALSE(user.empty());
  const std::wstring work = temp.File(L"lfsetup-77");
  ASSERT_TRUE(CreateWorkDir(work));
  // Protected (nothing from the parent), three entries, each passed on to files and directories below.
  ExpectPrivateAccessList(work, user);
  // A directory made without it shows more (the test can tell the two apart).
  const std::wstring plain = temp.File(L"plain");
  ASSERT_TRUE(CreateDirectoryW(plain.c_str(), nullptr));
  EXPECT_NE(DescriptorText(plain, DACL_SECURITY_INFORMATION), DescriptorText(work, DACL_SECURITY_INFORMATION));
  // Made by this process: its owner is the user (or the Administrators group for an elevated token).
  EXPECT_TRUE(IsPrivateDirectory(work));

  // The same again after an existing directory is emptied and made afresh.
  ASSERT_TRUE(lftest::WriteFileBytes(JoinPath(work, L"old.txt"), lftest::ToBytes("old")));
  ASSERT_TRUE(CreateWorkDir(work));
  EXPECT_FALSE(Exists(JoinPath(work, L"old.txt")));
  ExpectPrivateAccessList(work, user);
}

TEST(WorkDirSecurity, OwnerCheck) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring file = temp.File(L"file");
  ASSERT_TRUE(lftest::WriteFileBytes(file, lftest::ToBytes("f")));
  EXPECT_FALSE(IsPrivateDirectory(file));
  EXPECT_FALSE(IsPrivateDirectory(temp.File(L"missing")));
  EXPECT_TRUE(IsPrivateDirectory(temp.Path()));
}

// A directory whose owner is another account (SYSTEM) is not the user's own. Setting an owner other than
// oneself needs a privilege; where the system refuses it, the test says so and is skipped.
TEST(WorkDirSecurity, ADirectoryOfAnotherOwnerIsNeitherPrivateNorUsed) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring other = temp.File(L"other");
  ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
  std::vector<BYTE> system(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(system.size());
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system.data(), &size));
  const DWORD set = SetNamedSecurityInfoW(const_cast<LPWSTR>(other.c_str()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                          system.data(), nullptr, nullptr, nullptr);
  if (set != ERROR_SUCCESS) {
    GTEST_SKIP() << "the system refused to make SYSTEM the directory's owner (error " << set << ")";
  }
  const std::wstring owner = DescriptorText(other, OWNER_SECURITY_INFORMATION);
  if (owner != L"O:SY") {
    GTEST_SKIP() << "the owner change was accepted but the owner reads back as " << testing::PrintToString(owner);
  }
  EXPECT_FALSE(IsPrivateDirectory(other));
  EXPECT_FALSE(CreateWorkDir(other));
}

TEST(WorkDirHold, NobodyRenamesItAwayWhileItIsHeld) {
  lftest::TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::wstring work = temp.File(L"lfsetup-78");
  const std::wstring moved = temp.File(L"moved");
  ASSERT_TRUE(CreateWorkDir(work));
  ASSERT_TRUE(lftest::WriteFileBytes(JoinPath(work, L"a.txt"), lftest::ToBytes("a")));
  // Held without delete sharing: neither renamed nor deleted by anyone meanwhile.
  EXPECT_FALSE(MoveFileW(work.c_str(), moved.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(Exists(moved));
  // A program can still make it its current directory.
  wchar_t previous[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  EXPECT_TRUE(SetCurrentDirectoryW(work.c_str()));
  ASSERT_TRUE(SetCurrentDirectoryW(previous));
  // Removed through the hold, which ends with it.
  EXPECT_TRUE(RemoveWorkDir(work));
  EXPECT_FALSE(Exists(work));
}

}  // namespace
