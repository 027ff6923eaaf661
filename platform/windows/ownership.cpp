#include "platform/ownership.h"

#include <vector>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace {

// One piece of the process token's information (TokenUser, TokenOwner), or an empty buffer.
std::vector<BYTE> TokenInformation(TOKEN_INFORMATION_CLASS kind) {
  std::vector<BYTE> buffer;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return buffer;
  DWORD needed = 0;
  GetTokenInformation(token, kind, nullptr, 0, &needed);
  if (needed != 0) {
    buffer.resize(needed);
    if (!GetTokenInformation(token, kind, buffer.data(), needed, &needed)) buffer.clear();
  }
  CloseHandle(token);
  return buffer;
}

PSID TokenUserSid(std::vector<BYTE>& buffer) {
  buffer = TokenInformation(TokenUser);
  return buffer.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

PSID TokenOwnerSid(std::vector<BYTE>& buffer) {
  buffer = TokenInformation(TokenOwner);
  return buffer.empty() ? nullptr : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
}

// The owner of the open object against the token: its user, or its default owner when that is the
// Administrators group (an elevated administrator's token).
bool OwnedByCurrentUser(PSID owner) {
  std::vector<BYTE> userBuffer;
  const PSID user = TokenUserSid(userBuffer);
  if (user != nullptr && EqualSid(owner, user)) return true;
  std::vector<BYTE> ownerBuffer;
  const PSID tokenOwner = TokenOwnerSid(ownerBuffer);
  return tokenOwner != nullptr && IsWellKnownSid(tokenOwner, WinBuiltinAdministratorsSid) &&
         EqualSid(owner, tokenOwner);
}

// The owner of the file or directory open at `object` against the token (OwnedByCurrentUser).
bool ObjectOwnedByCurrentUser(HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool result = owner != nullptr && OwnedByCurrentUser(owner);
  LocalFree(descriptor);
  return result;
}

}  // namespace

bool IsPrivateDirectory(const std::wstring& path) {
  // Asked by path as well as on the handle below: Wine shows a Unix link as a reparse point only here.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  // The directory itself, never what a link points at; the checks below all look at this one handle.
  HANDLE directory = CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return false;
  bool result = false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(directory, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    result = ObjectOwnedByCurrentUser(directory);
  }
  CloseHandle(directory);
  return result;
}

bool IsOwnedByCurrentUser(const std::wstring& path) {
  HANDLE object =
      CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (object == INVALID_HANDLE_VALUE) return false;
  const bool result = ObjectOwnedByCurrentUser(object);
  CloseHandle(object);
  return result;
}

TokenKind CurrentTokenKind() {
  std::vector<BYTE> userBuffer;
  const PSID user = TokenUserSid(userBuffer);
  if (user != nullptr && IsWellKnownSid(user, WinLocalSystemSid)) return TokenKind::LocalSystem;
  const std::vector<BYTE> elevation = TokenInformation(TokenElevation);
  if (elevation.size() >= sizeof(TOKEN_ELEVATION) &&
      reinterpret_cast<const TOKEN_ELEVATION*>(elevation.data())->TokenIsElevated != 0) {
    return TokenKind::Elevated;
  }
  return TokenKind::Standard;
}

bool CreatePrivateDirectory(const std::wstring& path) {
  std::vector<BYTE> userBuffer;
  const PSID user = TokenUserSid(userBuffer);
  LPWSTR userText = nullptr;
  if (user == nullptr || !ConvertSidToStringSidW(user, &userText)) return false;
  const std::wstring descriptorText = PrivateDirectoryAccessList(CurrentTokenKind(), userText);
  LocalFree(userText);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptorText.c_str(), SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = descriptor;
  attributes.bInheritHandle = FALSE;
  const BOOL created = CreateDirectoryW(path.c_str(), &attributes);
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  SetLastError(error);
  return created != FALSE;
}
