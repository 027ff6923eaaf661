// Directories private to the user who runs the program: telling them apart and making them.
#pragma once

#include <string>

// The kind of token the process runs with, as far as who may enter its private directories goes.
enum class TokenKind {
  Standard,     // a user's ordinary (unelevated) token
  Elevated,     // an elevated token (an administrator after the consent prompt)
  LocalSystem,  // the LocalSystem account
};

// Windows: from the process token (TokenElevation, and the token's user against LocalSystem). POSIX:
// Elevated for the superuser (effective user id 0), Standard otherwise.
TokenKind CurrentTokenKind();

// The access list, in the system's text form (SDDL), that a private directory of a process with a token
// of `kind` whose user is `userSid` gets: protected from the parent's entries, full access passed on to
// everything below, for the user, SYSTEM and Administrators; for an elevated or LocalSystem process
// SYSTEM and Administrators only, so that the user's unelevated processes can neither enter it nor change
// anything in it. (POSIX directories are mode 0700 of their owner instead.)
inline std::wstring PrivateDirectoryAccessList(TokenKind kind, const std::wstring& userSid) {
  const std::wstring systemAndAdministrators = L"(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  if (kind != TokenKind::Standard) return L"D:P" + systemAndAdministrators;
  return L"D:P(A;OICI;FA;;;" + userSid + L")" + systemAndAdministrators;
}

// True only when `path` is a real directory (not a link or other reparse point) whose owner is the
// current user. Windows: the owner is the process token's user, or the token's default owner when that
// is the Administrators group (what an elevated administrator's new files get as owner). POSIX: the
// owner is the effective user id.
bool IsPrivateDirectory(const std::wstring& path);

// True only when the file, link or directory `path` itself (a link is not followed) is owned by the
// current user, as IsPrivateDirectory judges the owner.
bool IsOwnedByCurrentUser(const std::wstring& path);

// Creates the directory `path` (its parent must exist; an existing entry of that name is a failure, with
// the system's last error). Windows: its access list is PrivateDirectoryAccessList for the process's
// token kind and user, inherited by every file and directory below, and nothing from the parent.
// POSIX: mode 0700.
bool CreatePrivateDirectory(const std::wstring& path);
