// What only the POSIX implementation of the Win32 subset has: symbolic links, the UTF-8 boundary,
// execute bits, signals, the lock directory of named mutexes, message boxes on standard error,
// resource tables, handle checks. Linux only.
#include <gtest/gtest.h>
#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fsutil/text.h"
#include "platform/posix/internal.h"
#include "platform/posix/resources.h"
#include "platform/win32.h"
#include "tests/support/temp_dir.h"

using lf_posix::Utf16ToUtf8;
using lf_posix::Utf8ToUtf16;

// This program's resource table.
namespace {
// A char array built from a brace list has no terminating zero, so sizeof gives exactly the seven
// bytes that PosixResources.TableLookUp expects from SizeofResource.
const unsigned char kStageBytes[] = {'L', 'F', 'P', 'K', 1, 2, 3};
const unsigned char kOtherBytes[] = {9};
}  // namespace

// The table is static because the caller gets a bare pointer to it, which must stay valid after
// the return. The count comes from the array size, here 3. The first two entries carry a name; the
// last has a null name and the number 1 instead, which TableLookUp reaches with
// MAKEINTRESOURCEW(1) and type 16.
extern "C" const PosixResource* LfPosixResources(size_t* count) {
  static const PosixResource table[] = {
      {L"STAGE", 10, kStageBytes, sizeof(kStageBytes)},
      {L"OTHER", 10, kOtherBytes, sizeof(kOtherBytes)},
      {nullptr, 16, kOtherBytes, sizeof(kOtherBytes), 1},
  };
  *count = sizeof(table) / sizeof(table[0]);
  return table;
}

namespace {

// Goes through the same conversion that ConversionsRoundTrip checks, so a path with bytes that are
// no UTF-8 keeps them as lone surrogates and can still be handed to the wide functions.
std::wstring W(const std::string& utf8) { return Utf8ToUtf16(utf8); }

// A fresh directory under the temporary directory, removed with everything in it at the end (links are
// not followed; lftest::TempDir), seen as UTF-8 paths.
class ScratchDir {
 public:
  // path_ is built from temp_, so temp_ has to stay declared first: members are initialised in
  // declaration order. The check is an EXPECT because gtest's ASSERT macros return from the
  // function, which a constructor does not allow.
  ScratchDir() : path_(WideToUtf8(temp_.Path())) { EXPECT_FALSE(path_.empty()); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  lftest::TempDir temp_;
  std::string path_;
};

// Creates or overwrites a file with POSIX calls only, so the fixtures don't depend on the
// functions under test. A failing ASSERT leaves just this helper; the calling test goes on. The
// mode 0644 is still cut by the umask, which is why tests that need an exact mode call chmod
// afterwards.
void WriteText(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}

// Uses lstat, so a link is looked at itself: a dangling link counts as existing, and the checks
// that a link was removed don't get confused by its target.
bool PathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Sets or clears an environment variable for the length of a scope.
class ScopedEnv {
 public:
  // A null value unsets the variable, while "" sets it to an empty string; TempPathFollowsTmpdir
  // needs the two apart. The old value is copied into old_ before the change, because the pointer
  // from getenv may no longer be valid after setenv or unsetenv.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  // hadOld_ tells a variable that was unset from one that was empty, so each goes back to exactly
  // its former state.
  ~ScopedEnv() {
    if (hadOld_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  // A copy would restore the old value a second time, at the end of its own scope, so copying is
  // ruled out.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

// ---------------------------------------------------------------------------------------------------
// UTF-16 <-> UTF-8 at the boundary

TEST(PosixText, ConversionsRoundTrip) {
  struct Case {
    std::wstring wide;
    std::string utf8;
  };
  // The surrogate pair for U+1F600: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits 0x3D give
  // 0xD83D and whose lower ten bits 0x200 give 0xDE00. 0xDBFF 0xDFFF is U+10FFFF, the last code
  // point. An invalid byte b becomes 0xDC00 + b, so 0xFF travels as 0xDCFF. The last three rows
  // are an overlong form, an encoded surrogate and a sequence cut short; each of their bytes is
  // carried on its own.
  const Case cases[] = {
      {L"", ""},
      {L"abc/\\", "abc/\\"},
      {L"\x00E9", "\xC3\xA9"},
      {L"\x5B89\x88C5", "\xE5\xAE\x89\xE8\xA3\x85"},
      {std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}, "\xF0\x9F\x98\x80"},
      {std::wstring{static_cast<wchar_t>(0xDBFF), static_cast<wchar_t>(0xDFFF)}, "\xF4\x8F\xBF\xBF"},
      // Bytes that are no UTF-8 travel as lone surrogates U+DC80..U+DCFF and come back unchanged.
      {std::wstring{L'a', static_cast<wchar_t>(0xDCFF), L'b'},
       "a\xFF"
       "b"},
      {std::wstring{static_cast<wchar_t>(0xDCC0), static_cast<wchar_t>(0xDC80)}, "\xC0\x80"},
      {std::wstring{static_cast<wchar_t>(0xDCED), static_cast<wchar_t>(0xDCA0), static_cast<wchar_t>(0xDC80)},
       "\xED\xA0\x80"},
      {std::wstring{static_cast<wchar_t>(0xDCE5), static_cast<wchar_t>(0xDCAE)}, "\xE5\xAE"},
  };
  for (const Case& c : cases) {
    std::string utf8;
    // The length is passed explicitly, and each pair is checked in both directions, since a name
    // read from a directory has to lead back to the same file.
    ASSERT_TRUE(Utf16ToUtf8(c.wide.data(), c.wide.size(), utf8));
    EXPECT_EQ(utf8, c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.wide);
  }
  // Lone surrogates outside the byte range cannot be a file name.
  for (const std::wstring& bad :
       {std::wstring{static_cast<wchar_t>(0xD800)}, std::wstring{static_cast<wchar_t>(0xDC00)},
        std::wstring{static_cast<wchar_t>(0xD800), L'a'}}) {
    std::string utf8;
    EXPECT_FALSE(Utf16ToUtf8(bad.data(), bad.size(), utf8));
  }
  const std::wstring bad{static_cast<wchar_t>(0xD800), L'x'};
  // The last error is cleared before the call, here and in the tests below, so that a value left
  // by an earlier call can't pass for the expected one.
  SetLastError(0);
  EXPECT_EQ(GetFileAttributesW(bad.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

// The two bytes 0xFF 0xFE come back from the search as lone surrogates, and DeleteFileW has to
// turn them into the same bytes again. The final check uses the raw byte name, so deleting some
// other name would not satisfy it.
TEST(PosixText, NamesThatAreNoUtf8CanBeListedAndDeleted) {
  ScratchDir dir;
  WriteText(dir / "bad\xFF\xFEname", "x");
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(W(dir / "bad*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  const std::wstring name = data.cFileName;
  FindClose(search);
  EXPECT_TRUE(DeleteFileW((W(dir.path()) + L"\\" + name).c_str())) << GetLastError();
  EXPECT_FALSE(PathExists(dir / "bad\xFF\xFEname"));
}

// Linux names may hold the characters Windows keeps for patterns; a '*' of the pattern stays the
// wildcard where such a name has one at the same place, so a directory walk sees every entry.
TEST(PosixFind, PatternStarsMatchNamesWithStarsAndQuestionMarks) {
  ScratchDir dir;
  for (const char* name : {"*", "*a", "a*b", "?", "**x"}) WriteText(dir / name, "x");
  struct Case {
    const char* pattern;
    std::vector<std::wstring> found;
  };
  // The expected names are in code unit order ('*' is 0x2A, '?' 0x3F, 'a' 0x61) because the found
  // list is sorted before the comparison; the order of a directory listing is not fixed. The
  // pattern "?" finds both names of one character, and "*x" finds "**x", where the star also has
  // to cover a star.
  const Case cases[] = {
      {"*", {L"*", L"**x", L"*a", L"?", L"a*b"}},
      {"*a", {L"*a"}},
      {"a*", {L"a*b"}},
      {"*x", {L"**x"}},
      {"?", {L"*", L"?"}},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(W(dir / c.pattern).c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << c.pattern;
    // FindFirstFileW already fills in the first entry, so the body runs before the first
    // FindNextFileW; a plain while loop would lose that entry.
    do {
      const std::wstring name = data.cFileName;
      // The directory's own two entries are left out, so the lists hold just the files written
      // above.
      if (name != L"." && name != L"..") found.push_back(name);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.found) << c.pattern;
  }
}

// ---------------------------------------------------------------------------------------------------
// Symbolic links

TEST(PosixLinks, AttributesAndListing) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "target").c_str(), 0700), 0);
  WriteText(dir / "file.txt", "x");
  // Link targets are relative and resolve against the directory that holds the link, so they work
  // wherever the scratch directory lies.
  ASSERT_EQ(symlink("target", (dir / "linkdir").c_str()), 0);
  ASSERT_EQ(symlink("file.txt", (dir / "linkfile").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(symlink("target", (dir / ".hiddenlink").c_str()), 0);
  struct Case {
    const char* name;
    DWORD attributes;
  };
  // The directory or archive bit comes from what the link points at, and the reparse bit marks the
  // link. A dangling link has no target to ask and counts as a file. The leading dot of the link's
  // own name adds the hidden bit, although its target "target" has none.
  const Case cases[] = {
      {"linkdir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
      {"linkfile", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
      {"dangling", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
      {".hiddenlink", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_HIDDEN},
      // With a trailing separator the name still means the link itself.
      {"linkdir/", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileAttributesW(W(dir / c.name).c_str()), c.attributes) << c.name;
  }
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(W(dir / "*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  int seen = 0;
  do {
    for (const Case& c : cases) {
      if (std::wstring(data.cFileName) == W(c.name)) {
        EXPECT_EQ(data.dwFileAttributes, c.attributes) << c.name;
        ++seen;
      }
    }
  } while (FindNextFileW(search, &data));
  // Read before FindClose, which could change the last error. This value tells the normal end of a
  // listing from a real failure.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(search);
  // Five cases but four hits: a listed name has no separator, so "linkdir/" never equals one.
  EXPECT_EQ(seen, 4);
}

TEST(PosixLinks, RemovingALinkNeverTouchesItsTarget) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "target").c_str(), 0700), 0);
  WriteText(dir / "target/inside.txt", "x");
  WriteText(dir / "file.txt", "x");
  // The target is made read-only so that the deletion of linkfile below would fail if the target's
  // mode were taken for the link's.
  ASSERT_EQ(chmod((dir / "file.txt").c_str(), 0444), 0);
  ASSERT_EQ(symlink("target", (dir / "linkdir").c_str()), 0);
  ASSERT_EQ(symlink("file.txt", (dir / "linkfile").c_str()), 0);

  // RemoveDirectoryW on a link to a file, DeleteFileW... nothing of the target is affected.
  SetLastError(0);
  // A link counts as a directory only if its target is one: the link to a file is refused with
  // ERROR_DIRECTORY, while linkdir is removed although the directory behind it is not empty.
  EXPECT_FALSE(RemoveDirectoryW(W(dir / "linkfile").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(RemoveDirectoryW(W(dir / "linkdir").c_str())) << GetLastError();
  EXPECT_FALSE(PathExists(dir / "linkdir"));
  EXPECT_TRUE(PathExists(dir / "target/inside.txt"));
  // The link to a read-only file is deleted as the link (its own mode means nothing).
  EXPECT_TRUE(DeleteFileW(W(dir / "linkfile").c_str())) << GetLastError();
  EXPECT_FALSE(PathExists(dir / "linkfile"));
  EXPECT_TRUE(PathExists(dir / "file.txt"));
}

// FILE_FLAG_OPEN_REPARSE_POINT: open() itself refuses a link in the last component (O_NOFOLLOW), for
// every disposition, whether the link points at a file or nowhere; without the flag links are followed.
TEST(PosixLinks, OpenReparsePointFlagRefusesALinkInTheLastComponent) {
  ScratchDir dir;
  WriteText(dir / "target.txt", "target");
  ASSERT_EQ(symlink("target.txt", (dir / "linkfile").c_str()), 0);
  ASSERT_EQ(symlink("nothere.txt", (dir / "dangling").c_str()), 0);
  for (const char* name : {"linkfile", "dangling"}) {
    // The two dispositions do different harm if a link were followed: CREATE_ALWAYS would empty
    // target.txt through linkfile and create nothere.txt through dangling. The checks after the
    // loop look for both effects.
    for (const DWORD disposition : {CREATE_ALWAYS, OPEN_EXISTING}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(disposition));
      SetLastError(0);
      const HANDLE file = CreateFileW(W(dir / name).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      EXPECT_EQ(file, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
    }
  }
  // The buffer is longer than "target", so extra bytes in the file would show up in the comparison
  // as well.
  std::string content(16, '\0');
  const int fd = open((dir / "target.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  content.resize(static_cast<size_t>(read(fd, content.data(), content.size())));
  close(fd);
  EXPECT_EQ(content, "target");
  EXPECT_FALSE(PathExists(dir / "nothere.txt"));
  // The flag changes nothing for a plain file, and without it a link is followed as before.
  HANDLE file = CreateFileW(W(dir / "target.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  file = CreateFileW(W(dir / "linkfile").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

// ---------------------------------------------------------------------------------------------------
// Files

TEST(PosixFiles, ReadOnlyFilesAreNotOpenedForWritingEvenByRoot) {
  ScratchDir dir;
  WriteText(dir / "ro.txt", "keep");
  ASSERT_EQ(chmod((dir / "ro.txt").c_str(), 0444), 0);
  // open() does not hold root back by mode bits, so under root the refusal has to come from
  // looking at the mode itself. With CREATE_ALWAYS that must happen before the file is truncated,
  // which the size check below verifies: "keep" is 4 bytes.
  for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS}) {
    SetLastError(0);
    HANDLE file = CreateFileW(W(dir / "ro.txt").c_str(), GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE) << disposition;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << disposition;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  struct stat st {};
  ASSERT_EQ(stat((dir / "ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);  // not truncated
  HANDLE file = CreateFileW(W(dir / "ro.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

TEST(PosixFiles, NewFilesFollowTheUmaskAndDescriptorsAreCloseOnExec) {
  ScratchDir dir;
  // The umask belongs to the whole process, so it is put back right after the one call, before any
  // assertion can leave the test. A new file asks for 0666, and 0666 & ~027 = 0640.
  const mode_t old = umask(027);
  HANDLE file = CreateFileW(W(dir / "f.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  umask(old);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  struct stat st {};
  ASSERT_EQ(stat((dir / "f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Find the descriptor behind the handle and look at its flags.
  bool found = false;
  DIR* fds = opendir("/proc/self/fd");
  ASSERT_NE(fds, nullptr);
  while (const dirent* entry = readdir(fds)) {
    // readlink writes no terminator. The array is zeroed and one byte is held back, so the result
    // is a proper string even at full length.
    char target[4096] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    // Entries that are no links, such as "." and "..", make readlink return -1 and are skipped.
    // The comparison needs the scratch path to be free of links, because the kernel reports the
    // resolved path.
    if (length > 0 && std::string(target) == dir / "f.txt") {
      found = true;
      // Without this flag, programs started by CreateProcessW would inherit the open file.
      EXPECT_NE(fcntl(std::atoi(entry->d_name), F_GETFD) & FD_CLOEXEC, 0);
    }
  }
  closedir(fds);
  EXPECT_TRUE(found);
  CloseHandle(file);

  ASSERT_TRUE(CreateDirectoryW(W(dir / "d").c_str(), nullptr));
  ASSERT_EQ(stat((dir / "d").c_str(), &st), 0);
  // Directories are private whatever the umask gives: with a common umask of 022, a request for
  // 0777 would end as 0755.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PosixFiles, SystemErrorsBecomeWindowsErrors) {
  // A full disk.
  HANDLE full = CreateFileW(L"/dev/full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(full, INVALID_HANDLE_VALUE);
  // A start value other than 0 shows that WriteFile itself sets the count to 0 when it fails.
  // Writing to /dev/full fails with ENOSPC each time, so no disk has to be filled.
  DWORD written = 99;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(full, "data", 4, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(WriteFile(full, "", 0, &written, nullptr));  // nothing to write: no failure
  CloseHandle(full);

  // A name longer than the file system allows (Wine says ERROR_FILE_NOT_FOUND here).
  ScratchDir dir;
  // 300 bytes exceed the 255 that common Linux file systems allow for one name.
  const std::wstring longName = W(dir / std::string(300, 'a'));
  SetLastError(0);
  EXPECT_EQ(GetFileAttributesW(longName.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  SetLastError(0);
  EXPECT_FALSE(CreateDirectoryW(longName.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);

  // A place where nobody may create anything (EPERM, or EROFS where /sys is mounted read-only).
  SetLastError(0);
  EXPECT_FALSE(CreateDirectoryW(L"/sys/lfplatform-test", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(PosixHandles, StaleAndForeignHandlesAreRefused) {
  ScratchDir dir;
  HANDLE file = CreateFileW(W(dir / "f.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(W(dir / "*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  int local = 0;
  DWORD count = 0;
  char byte = 0;
  struct Case {
    const char* what;
    BOOL result;
  };
  // The calls run here, in the order of the list, while the array is being initialised; the loop
  // below only reads the results. GetLastError after the loop therefore speaks for the last call,
  // the one on nullptr.
  const Case cases[] = {
      {"ReadFile on a search", ReadFile(search, &byte, 1, &count, nullptr)},
      {"FindNextFileW on a file", FindNextFileW(file, &data)},
      {"FindClose on a file", FindClose(file)},
      {"CloseHandle on a search", CloseHandle(search)},
      {"CloseHandle on a foreign pointer", CloseHandle(&local)},
      {"CloseHandle on INVALID_HANDLE_VALUE", CloseHandle(INVALID_HANDLE_VALUE)},
      {"CloseHandle on nullptr", CloseHandle(nullptr)},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.result) << c.what;
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Both handles must still work after the refused calls: closing with the function of the wrong
  // kind may not release anything.
  EXPECT_TRUE(FindClose(search));
  EXPECT_TRUE(CloseHandle(file));
  SetLastError(0);
  // A second close of the same handle is refused. The wait below must fail at once too, because
  // with INFINITE a stale handle could otherwise block the test run for good.
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(file, INFINITE), WAIT_FAILED);
}

// ---------------------------------------------------------------------------------------------------
// Command line

TEST(PosixCommandLine, BuiltLinesSplitBackIntoTheSameArguments) {
  // The program name is split by other rules than the arguments: backslashes don't escape there.
  // The cases therefore vary both places, with an empty program name, an empty argument,
  // whitespace, trailing backslashes and backslashes in front of quotes.
  const std::vector<std::vector<std::wstring>> cases = {
      {L"/usr/bin/prog"},
      {L"/opt/my programs/prog", L"a"},
      {L"", L"x"},
      {L"prog", L"", L"two words", L"tab\tin", L"line\nfeed"},
      {L"prog", L"D:\\out\\", L"C:\\a b\\", L"\\\\server\\share"},
      {L"prog", L"say \"hi\"", L"\"", L"\\\"", L"\\\\\"", L"a\\\\\"b", L"end\\\\"},
      {L"prog", L"\x5B89\x88C5 \x7A0B\x5E8F", L"--auto"},
  };
  for (const auto& args : cases) {
    const std::wstring line = lf_posix::BuildCommandLine(args);
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    // Copied before LocalFree, because the strings lie in the same block as the pointer array.
    const std::vector<std::wstring> back(split, split + count);
    LocalFree(split);
    std::string shown;
    Utf16ToUtf8(line.data(), line.size(), shown);
    EXPECT_EQ(back, args) << shown;
    // wWinMain's argument: what follows the program name.
    const std::wstring tail = lf_posix::SkipProgramName(line.c_str());
    // The "p " stands in for the program name, so the tail is read by the rules for arguments. It
    // also covers the first case, where the tail is empty: CommandLineToArgvW answers an empty
    // line with the path of the running program, but "p " gives a count of 1 and an empty range
    // here.
    split = CommandLineToArgvW((L"p " + tail).c_str(), &count);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(std::vector<std::wstring>(split + 1, split + count),
              std::vector<std::wstring>(args.begin() + 1, args.end()))
        << shown;
    LocalFree(split);
  }
  EXPECT_EQ(lf_posix::BuildCommandLine({L"prog", L"plain", L"a\\b"}), L"prog plain a\\b");
  EXPECT_EQ(lf_posix::BuildCommandLine({L"my prog", L"a b", L"x\\"}), L"\"my prog\" \"a b\" x\\");
  EXPECT_EQ(lf_posix::BuildCommandLine({L"p", L"a b\\"}), L"p \"a b\\\\\"");
}

// ---------------------------------------------------------------------------------------------------
// Temporary directory

TEST(PosixSystem, TempPathFollowsTmpdir) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  struct Case {
    const char* tmpdir;
    std::string expected;
  };
  // The result ends in exactly one slash, whatever the variable has: two are reduced to one, and
  // "/" stays "/". An empty value counts as unset, and a relative path is put after the current
  // directory.
  const Case cases[] = {
      {nullptr, "/tmp/"},
      {"", "/tmp/"},
      {"/var/tmp", "/var/tmp/"},
      {"/var/tmp//", "/var/tmp/"},
      {"/", "/"},
      {"/\xE5\xAE\x89", "/\xE5\xAE\x89/"},
      {"rel/dir", std::string(cwd) + "/rel/dir/"},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so the original value is back before the next case is set.
    ScopedEnv env("TMPDIR", c.tmpdir);
    wchar_t buffer[4096];
    const DWORD length = GetTempPathW(4096, buffer);
    EXPECT_EQ(std::wstring(buffer, length), W(c.expected)) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

// ---------------------------------------------------------------------------------------------------
// Processes

bool Spawn(const std::wstring& program, const std::wstring& line, const wchar_t* directory, DWORD& exitCode) {
  // Starts a program, waits for its end and hands out the exit code. It returns false, with
  // exitCode untouched, if the start fails, and the caller can then read GetLastError. The line is
  // copied into a writable, terminated buffer because CreateProcessW may write to its command line
  // argument.
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, directory, &startup,
                      &info)) {
    return false;
  }
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &exitCode));
  // Asking again gives the same answer.
  DWORD again = 0;
  // The system reports a child's end to waitpid only once, so the second wait and the second query
  // have to be answered from a kept result.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &again));
  // Only waits without a time limit are offered.
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(again, exitCode);
  EXPECT_TRUE(CloseHandle(info.hThread));
  EXPECT_TRUE(CloseHandle(info.hProcess));
  return true;
}

// True only if waitpid knows of no child at all. A return of 0 means one is still running, and a
// positive value means an ended one had not been collected; both count as left over.
bool NoChildrenLeft() {
  int status = 0;
  return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(PosixProcess, ExitStatusAndSignals) {
  DWORD code = 0;
  ASSERT_TRUE(Spawn(L"/bin/sh", L"sh -c \"exit 3\"", nullptr, code));
  EXPECT_EQ(code, 3u);
  // Ended by a signal: 128 + its number.
  ASSERT_TRUE(Spawn(L"/bin/sh", L"sh -c \"kill -9 $$\"", nullptr, code));
  // $$ is the shell's own process number, so the shell ends itself: 128 + 9 = 137 here and 128 +
  // 15 = 143 below.
  EXPECT_EQ(code, 128u + SIGKILL);
  ASSERT_TRUE(Spawn(L"/bin/sh", L"sh -c \"kill -TERM $$\"", nullptr, code));
  EXPECT_EQ(code, 128u + SIGTERM);
  EXPECT_TRUE(NoChildrenLeft());
}

TEST(PosixProcess, EnvironmentDirectoryAndProgramLookup) {
  ScratchDir dir;
  ScopedEnv env("LF_PLATFORM_PROBE", "inherited");
  DWORD code = 0;
  // After the C++ and command line quoting are undone, the shell runs: test "$LF_PLATFORM_PROBE" =
  // inherited. It ends with 0 only if the variable reached the child.
  ASSERT_TRUE(Spawn(L"/bin/sh", L"sh -c \"test \\\"$LF_PLATFORM_PROBE\\\" = inherited\"", nullptr, code));
  EXPECT_EQ(code, 0u);
  // The current directory is the child's; a relative program path is the parent's.
  ASSERT_TRUE(Spawn(L"/bin/sh", L"sh -c \"test \\\"$(pwd -P)\\\" = \\\"$0\\\"\" " + W(dir.path()),
                    W(dir.path()).c_str(), code));
  EXPECT_EQ(code, 0u);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  // "sh" exists in /bin, the parent's directory for this call, and not in the scratch directory
  // given to the child, so the start works only if the path is resolved on the parent's side. The
  // old directory is restored before the result is asserted, so a failure here doesn't leave later
  // tests in /bin.
  ASSERT_EQ(chdir("/bin"), 0);
  const bool started = Spawn(L"sh", L"sh -c \"exit 5\"", W(dir.path()).c_str(), code);
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(started) << GetLastError();
  EXPECT_EQ(code, 5u);
  // No application name: the first argument is the program.
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // An array and not a pointer to a literal, since CreateProcessW takes a writable command line.
  wchar_t line[] = L"/bin/sh -c \"exit 6\"";
  ASSERT_TRUE(CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  WaitForSingleObject(info.hProcess, INFINITE);
  GetExitCodeProcess(info.hProcess, &code);
  EXPECT_EQ(code, 6u);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

TEST(PosixProcess, FilesWithoutExecuteBitStartLikeOnWindows) {
  ScratchDir dir;
  WriteText(dir / "script.exe", "#!/bin/sh\nexit 42\n");
  ASSERT_EQ(chmod((dir / "script.exe").c_str(), 0644), 0);
  DWORD code = 0;
  // Linux refuses to execute a file with no execute bit at all, even for root, so the start has to
  // change the mode on disk: 0644 | 0100 = 0744.
  ASSERT_TRUE(Spawn(W(dir / "script.exe"), L"script.exe", nullptr, code)) << GetLastError();
  EXPECT_EQ(code, 42u);
  struct stat st {};
  ASSERT_EQ(stat((dir / "script.exe").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0744u);  // only the owner's execute bit was added
}

TEST(PosixProcess, FailuresLeaveNoChild) {
  ScratchDir dir;
  WriteText(dir / "garbage.exe", "not a program\n");
  ASSERT_EQ(mkdir((dir / "folder.exe").c_str(), 0700), 0);
  struct Case {
    std::string program;
    const wchar_t* directory;
    DWORD error;
  };
  // Case keeps only a pointer to the directory name, so the string needs a variable that outlives
  // the loop.
  const std::wstring missingDir = W(dir / "nodir");
  // Each row fails for a different reason and must keep its own error. Notably, text without a
  // "#!" line is a bad format and is not passed on to a shell, and a missing file is told apart
  // from a missing directory on the way to it.
  const Case cases[] = {
      {dir / "garbage.exe", nullptr, ERROR_BAD_EXE_FORMAT}, {dir / "folder.exe", nullptr, ERROR_ACCESS_DENIED},
      {dir / "missing.exe", nullptr, ERROR_FILE_NOT_FOUND}, {dir / "nodir/missing.exe", nullptr, ERROR_PATH_NOT_FOUND},
      {"/bin/sh", missingDir.c_str(), ERROR_DIRECTORY},
  };
  for (const Case& c : cases) {
    DWORD code = 0;
    SetLastError(0);
    EXPECT_FALSE(Spawn(W(c.program), L"x", c.directory, code)) << c.program;
    EXPECT_EQ(GetLastError(), c.error) << c.program;
    // A failure may show up only after a child process exists; that child has to be collected
    // before CreateProcessW returns.
    EXPECT_TRUE(NoChildrenLeft()) << c.program;
  }
}

// ---------------------------------------------------------------------------------------------------
// Named mutex: the per-user lock directory under the temporary directory.

TEST(PosixMutex, LockDirectoryIsPrivate) {
  ScratchDir dir;
  ScopedEnv env("TMPDIR", dir.path().c_str());
  // The effective user id is part of the name, so users who share a temporary directory get
  // separate lock directories.
  const std::string lockDir = dir / ("lumenfold-" + std::to_string(geteuid()));
  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Local\\LumenfoldSetupRunning");
  ASSERT_NE(mutex, nullptr);
  // ERROR_SUCCESS and not ERROR_ALREADY_EXISTS: nobody else held this name.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  struct stat st {};
  ASSERT_EQ(lstat(lockDir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The backslash of the mutex name is written as its code in hex, %5C, so the name stays a single
  // readable file name.
  EXPECT_TRUE(PathExists(lockDir + "/mutex-Local%5CLumenfoldSetupRunning.lock"));
  CloseHandle(mutex);

  // A directory that others may write to, or a link in its place, is not used.
  ASSERT_EQ(chmod(lockDir.c_str(), 0777), 0);
  SetLastError(0);
  EXPECT_EQ(CreateMutexW(nullptr, TRUE, L"Local\\LumenfoldSetupRunning"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_EQ(std::system(("rm -rf '" + lockDir + "'").c_str()), 0);
  // The link's target is private and belongs to the same user, so the refusal can only come from
  // the link itself.
  ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), lockDir.c_str()), 0);
  EXPECT_EQ(CreateMutexW(nullptr, TRUE, L"Local\\LumenfoldSetupRunning"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(PosixMutex, DifferentTemporaryDirectoriesAreApart) {
  ScratchDir one;
  ScratchDir two;
  HANDLE first = nullptr;
  {
    ScopedEnv env("TMPDIR", one.path().c_str());
    // The handle stays open through the next block, so the second mutex of the same name is
    // created while the first is held. ERROR_SUCCESS there shows that the name is unique only
    // within one temporary directory.
    first = CreateMutexW(nullptr, TRUE, L"Local\\Apart");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  }
  {
    ScopedEnv env("TMPDIR", two.path().c_str());
    HANDLE second = CreateMutexW(nullptr, TRUE, L"Local\\Apart");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(second);
  }
  CloseHandle(first);
}

// ---------------------------------------------------------------------------------------------------
// Message boxes and resources

TEST(PosixSystem, MessageBoxWritesOneBlockToStandardError) {
  ScratchDir dir;
  const std::string capture = dir / "stderr.txt";
  // Anything still buffered goes to the real standard error and not into the capture file.
  fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, STDERR_FILENO);
  close(fd);
  const int first =
      MessageBoxW(nullptr, L"\x5B89\x88C5\x7A0B\x5E8F\x5DF2\x7ECF\x5728\x8FD0\x884C\x4E86\x3002\n\nsecond",
                  L"\x5362\x95E8\x798F\x5FB7", MB_ICONINFORMATION);
  const int second = MessageBoxW(nullptr, L"", nullptr, MB_ICONERROR);
  // Standard error is put back before the checks, so that nothing they print lands in the file.
  dup2(saved, STDERR_FILENO);
  close(saved);
  EXPECT_EQ(first, IDOK);
  EXPECT_EQ(second, IDOK);
  char buffer[512] = {};
  const int in = open(capture.c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  const ssize_t got = read(in, buffer, sizeof(buffer) - 1);
  close(in);
  // Each box is "[caption] text" and a line feed, with blank lines in the text kept. Without a
  // caption, "Error" takes its place, and the empty text of the second box leaves the space after
  // the bracket.
  EXPECT_EQ(
      std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0),
      "[\xE5\x8D\xA2\xE9\x97\xA8\xE7\xA6\x8F\xE5\xBE\xB7] "
      "\xE5\xAE\x89\xE8\xA3\x85\xE7\xA8\x8B\xE5\xBA\x8F\xE5\xB7\xB2\xE7\xBB\x8F\xE5\x9C\xA8\xE8\xBF\x90\xE8\xA1\x8C"
      "\xE4\xBA\x86\xE3\x80\x82\n\nsecond\n"
      "[Error] \n");
}

TEST(PosixResources, TableLookUp) {
  HRSRC found = FindResourceW(nullptr, L"STAGE", RT_RCDATA);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, found), sizeof(kStageBytes));
  HGLOBAL loaded = LoadResource(nullptr, found);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(LockResource(loaded), static_cast<const void*>(kStageBytes));  // no copy
  EXPECT_EQ(FindResourceW(nullptr, L"stage", RT_RCDATA), found);           // names ignore ASCII case
  // Finds the entry without a name, by its number 1 and type 16.
  EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)), nullptr);
  struct Case {
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  };
  // The error tells which part failed. Type 3 has no entry in the table, so the type is reported
  // although a STAGE exists under another one; type 16 exists, so number 2 is reported as a
  // missing name. The string "RCDATA" is not the numeric type RT_RCDATA.
  const Case cases[] = {
      {L"MISSING", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {L"STAGE", MAKEINTRESOURCEW(3), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {L"STAGE", L"RCDATA", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(16), ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(FindResourceW(nullptr, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

}  // namespace
