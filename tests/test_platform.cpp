// The Win32 subset as the code relies on it. Runs on both builds: natively against the POSIX layer and
// under Wine against Win32, so every expectation here is held by both.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "tests/support/temp_dir.h"

namespace {

// Keeps printable ASCII (0x20 to 0x7E) and turns every other wide character into one '?', so
// Chinese text or a tab in a test case cannot upset the log. The result is lossy and meant for
// traces and failure messages, not for paths.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return out;
}

// Each byte becomes one wide character of the same value; nothing is decoded as UTF-8, so only
// ASCII comes through as the text it was. The cast through unsigned char stops a negative char
// from being sign-extended: byte 0xE5 becomes 0x00E5.
std::wstring Widen(const std::string& text) {
  std::wstring out;
  for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;
}

// Decimal digits are ASCII, so Widen is exact here. The child roles read the text back with
// wcstoul in base 10.
std::wstring Decimal(uint64_t value) { return Widen(std::to_string(value)); }

// The arguments of this process, index 0 (the program) included.
std::vector<std::wstring> OwnArguments() {
  // If the split fails, the null check in the loop below keeps the array from being read and the
  // result is an empty vector.
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> out;
  // The strings are copied before LocalFree, because the pointers in the array are dead once it is
  // released.
  for (int i = 0; args != nullptr && i < count; ++i) out.emplace_back(args[i]);
  LocalFree(args);
  return out;
}

// The value of "--name=value" among this process's arguments, or empty.
std::wstring OwnOption(const std::wstring& name) {
  // The '=' belongs to the prefix, so asking for "lf-exit" does not match a longer option name
  // that merely begins the same way.
  const std::wstring prefix = L"--" + name + L"=";
  for (const auto& arg : OwnArguments()) {
    // An argument shorter than the prefix compares unequal, so no length check is needed before
    // substr. The first match wins: "--lf-exit=7" gives "7". "--lf-exit=" gives an empty string,
    // which a caller cannot tell from an absent option.
    if (arg.compare(0, prefix.size(), prefix) == 0) return arg.substr(prefix.size());
  }
  return std::wstring();
}

// A fresh directory under the temporary directory, removed at the end (lftest::TempDir), seen as wide paths.
class ScratchDir {
 public:
  // The fatal ASSERT macros return from the enclosing function and do not work in a constructor,
  // so a directory that could not be made is recorded as a failure and the test still runs on.
  ScratchDir() { EXPECT_FALSE(temp_.Path().empty()) << GetLastError(); }
  // The tests pass names with inner and trailing separators, such as "nodir\\x.txt" or "sub\\",
  // and rely on them reaching the call under test unchanged.
  std::wstring operator/(const std::wstring& name) const { return temp_.File(name); }
  const std::wstring& path() const { return temp_.Path(); }

 private:
  // Handles to files in the directory have to be closed before this member is destroyed: Win32
  // does not delete a file that is held open without delete sharing.
  lftest::TempDir temp_;
};

// Replaces whatever the file held; empty `bytes` leave an empty file. Share mode 0 makes the open
// fail while another handle to the file exists, so callers close theirs first.
bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // A write that succeeds but stores fewer bytes than asked counts as a failure too.
  return ok && written == bytes.size();
}

// If the file cannot be opened, `bytes` keeps its old value; if a read fails midway, it holds what
// had arrived until then. Callers therefore look at the result before the content.
bool ReadBytes(const std::wstring& path, std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.clear();
  char buffer[4096];
  DWORD got = 0;
  BOOL ok = TRUE;
  while ((ok = ReadFile(file, buffer, sizeof(buffer), &got, nullptr)) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  // The loop ends either on a successful read of 0 bytes, which is the end of the file, or on a
  // failed read; `ok` tells the two apart. A file of 5000 bytes takes reads of 4096, 904 and 0.
  return ok != FALSE;
}

// True for directories as well as files. Any failure of the query counts as absent, whatever its
// reason.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// ---------------------------------------------------------------------------------------------------
// Files

TEST(PlatformFiles, CreateAlwaysTruncatesAndTellsThatTheFileExisted) {
  ScratchDir dir;
  const std::wstring path = dir / L"a.bin";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS sets the last error even when it succeeds: 0 for a new file,
  // ERROR_ALREADY_EXISTS for a replaced one. It has to be read before another call overwrites it.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "hello world", 11, &written, nullptr));
  EXPECT_EQ(written, 11u);
  ASSERT_TRUE(CloseHandle(file));

  file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Three bytes over the earlier eleven show the truncation: had the old content stayed, the file
  // would now read "abclo world".
  ASSERT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
  CloseHandle(file);
  std::string content;
  ASSERT_TRUE(ReadBytes(path, content));
  EXPECT_EQ(content, "abc");
}

TEST(PlatformFiles, DispositionsAndTheirErrors) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"there.txt", "kept"));
  struct Case {
    const wchar_t* name;
    DWORD access;
    DWORD disposition;
    bool opens;
    DWORD error;        // last error after the call
    const char* after;  // content afterwards (nullptr: no file)
  };
  // The rows share one directory and run in order. The first needs "kept" still in there.txt, the
  // second empties that file, and later rows use it as a file standing where a directory is
  // expected.
  const Case cases[] = {
      {L"there.txt", GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS, "kept"},
      {L"there.txt", GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {L"new1.txt", GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
      {L"missing.txt", GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {L"nodir\\x.txt", GENERIC_READ, OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND, nullptr},
      {L"nodir\\x.txt", GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, nullptr},
      {L"nodir/deeper/x.txt", GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, nullptr},
      {L"there.txt\\x.txt", GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, nullptr},
      // A trailing separator names a directory.
      {L"there.txt\\", GENERIC_READ, OPEN_EXISTING, false, ERROR_INVALID_NAME, nullptr},
      {L"new3\\", GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_INVALID_NAME, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    // A value no row expects. Rows with ERROR_SUCCESS thereby prove that the call itself resets
    // the last error rather than leaving it alone.
    SetLastError(12345);
    HANDLE file =
        CreateFileW((dir / c.name).c_str(), c.access, 0, nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Saved at once, since CloseHandle and the reads further down may change it.
    const DWORD error = GetLastError();
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(error, c.error);
    // The handle was opened with share mode 0, so ReadBytes could not open the same file while it
    // is still held.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    std::string content;
    // A null `after` means that this very name cannot be read. For "there.txt\\" the read fails
    // because of the trailing separator, although there.txt itself exists.
    EXPECT_EQ(ReadBytes(dir / c.name, content), c.after != nullptr);
    if (c.after != nullptr) {
      EXPECT_EQ(content, c.after);
    }
  }
}

TEST(PlatformFiles, ADirectoryOpenedAsAFileIsRefused) {
  ScratchDir dir;
  ASSERT_TRUE(CreateDirectoryW((dir / L"sub").c_str(), nullptr));
  // All four combinations must fail alike. Win32 opens a directory through CreateFileW only with
  // FILE_FLAG_BACKUP_SEMANTICS, which is not passed here.
  const DWORD dispositions[] = {OPEN_EXISTING, CREATE_ALWAYS};
  const DWORD accesses[] = {GENERIC_READ, GENERIC_WRITE};
  for (DWORD disposition : dispositions) {
    for (DWORD access : accesses) {
      SetLastError(0);
      HANDLE file = CreateFileW((dir / L"sub").c_str(), access, 0, nullptr, disposition, 0, nullptr);
      EXPECT_EQ(file, INVALID_HANDLE_VALUE) << disposition << " " << access;
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << disposition << " " << access;
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
  }
  // Comparing the whole value shows that the refused CREATE_ALWAYS calls left the directory in
  // place and unchanged. The cast gives both sides of the comparison the same unsigned type.
  EXPECT_EQ(GetFileAttributesW((dir / L"sub").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST(PlatformFiles, ReadWriteAndSeek) {
  ScratchDir dir;
  const std::wstring path = dir / L"data.bin";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Starts at a value that cannot be right, so the check for 0 proves that the empty write stores
  // its count.
  DWORD count = 99;
  EXPECT_TRUE(WriteFile(file, "", 0, &count, nullptr));  // a write of nothing succeeds
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(WriteFile(file, "0123456789", 10, &count, nullptr));
  LARGE_INTEGER distance;
  LARGE_INTEGER position;
  distance.QuadPart = 0;
  ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_END));
  EXPECT_EQ(position.QuadPart, 10);
  // With 10 bytes in the file, 4 back from the end is position 6, which leaves "6789" for the next
  // read.
  distance.QuadPart = -4;
  ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_END));
  EXPECT_EQ(position.QuadPart, 6);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &count, nullptr));  // short read at the end
  EXPECT_EQ(std::string(buffer, count), "6789");
  // This is the end-of-file signal ReadBytes depends on: success with a count of 0, not an error.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &count, nullptr));  // at the end: success, 0 bytes
  EXPECT_EQ(count, 0u);
  distance.QuadPart = 2;
  // The new position is optional; null is passed when the caller does not need it.
  ASSERT_TRUE(SetFilePointerEx(file, distance, nullptr, FILE_BEGIN));
  ASSERT_TRUE(ReadFile(file, buffer, 3, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "234");
  // Counted from the beginning, this would land at -100. A target before the start of the file is
  // an error and is not clamped to 0.
  distance.QuadPart = -100;
  SetLastError(0);
  EXPECT_FALSE(SetFilePointerEx(file, distance, &position, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // Opened with share mode 0, so this handle must be gone before the same path can be opened again
  // below.
  ASSERT_TRUE(CloseHandle(file));

  // Access is what was asked for.
  file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetLastError(0);
  EXPECT_FALSE(WriteFile(file, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(file);
  // OPEN_EXISTING leaves the content alone. Write access does not imply read access, so the read
  // below is refused just as the write above was.
  file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetLastError(0);
  EXPECT_FALSE(ReadFile(file, buffer, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(file);
}

TEST(PlatformFiles, SlashAndBackslashAreBothSeparators) {
  ScratchDir dir;
  ASSERT_TRUE(CreateDirectoryW((dir.path() + L"/sub").c_str(), nullptr));
  // The file is written through "/sub\\f.txt" and read through "\\sub/f.txt", so each separator is
  // used once before the directory and once before the file name.
  ASSERT_TRUE(WriteBytes(dir.path() + L"/sub\\f.txt", "mixed"));
  std::string content;
  ASSERT_TRUE(ReadBytes(dir.path() + L"\\sub/f.txt", content));
  EXPECT_EQ(content, "mixed");
}

TEST(PlatformFiles, NonAsciiNamesRoundTrip) {
  ScratchDir dir;
  // Chinese text and a character outside the BMP (a surrogate pair).
  const std::wstring name =
      std::wstring(L"\x5B89\x88C5-") + static_cast<wchar_t>(0xD83D) + static_cast<wchar_t>(0xDE00) + L".txt";
  ASSERT_TRUE(WriteBytes(dir / name, "x"));
  WIN32_FIND_DATAW data;
  // A wildcard search makes the name come back from the directory itself; searching for the exact
  // name could merely echo the pattern. The file is the only entry, so the first result must be
  // it.
  HANDLE search = FindFirstFileW((dir / L"*.txt").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // Compared unit for unit: the pair D83D DE00 (U+1F600) has to come back as the same two units,
  // not as one combined character or a replacement.
  EXPECT_EQ(std::wstring(data.cFileName), name);
  FindClose(search);
  EXPECT_TRUE(DeleteFileW((dir / name).c_str()));
}

TEST(PlatformFiles, DeleteFile) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"f.txt", "x"));
  ASSERT_TRUE(WriteBytes(dir / L"g.txt", "x"));
  ASSERT_TRUE(CreateDirectoryW((dir / L"sub").c_str(), nullptr));
  EXPECT_TRUE(DeleteFileW((dir / L"f.txt").c_str()));
  EXPECT_FALSE(Exists(dir / L"f.txt"));
  struct Case {
    const wchar_t* name;
    DWORD error;
  };
  // The first row depends on f.txt having been deleted just above. A trailing separator on the
  // existing file g.txt makes the name invalid, while on a name that does not exist the file is
  // simply not found.
  const Case cases[] = {
      {L"f.txt", ERROR_FILE_NOT_FOUND}, {L"nodir\\f.txt", ERROR_PATH_NOT_FOUND}, {L"sub", ERROR_ACCESS_DENIED},
      {L"g.txt\\", ERROR_INVALID_NAME}, {L"missing\\", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW((dir / c.name).c_str())) << Narrow(c.name);
    EXPECT_EQ(GetLastError(), c.error) << Narrow(c.name);
  }
  // A refused deletion must leave its target where it was.
  EXPECT_TRUE(Exists(dir / L"sub"));
  EXPECT_TRUE(Exists(dir / L"g.txt"));
}

TEST(PlatformFiles, AReadOnlyFileIsNotDeletedUntilTheBitIsCleared) {
  ScratchDir dir;
  const std::wstring path = dir / L"ro.txt";
  ASSERT_TRUE(WriteBytes(path, "x"));
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  // Only the bit under test is masked out, because setting attributes replaces the whole set and
  // may drop others such as the archive bit.
  EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  SetLastError(0);
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // FILE_ATTRIBUTE_NORMAL stands for no special attributes, so setting it is how the read-only bit
  // gets removed.
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

// ---------------------------------------------------------------------------------------------------
// Attributes and directories

TEST(PlatformAttributes, FilesDirectoriesAndDotNames) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"plain.txt", "x"));
  ASSERT_TRUE(WriteBytes(dir / L".dotfile", "x"));
  ASSERT_TRUE(CreateDirectoryW((dir / L"sub").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((dir / L".dotdir").c_str(), nullptr));
  struct Case {
    const wchar_t* name;
    DWORD attributes;
  };
  // The values are compared whole. A leading dot is enough to make a file or directory hidden, a
  // plain file carries the archive bit, and a directory answers the same with either trailing
  // separator.
  const Case cases[] = {
      {L"plain.txt", FILE_ATTRIBUTE_ARCHIVE}, {L".dotfile", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
      {L"sub", FILE_ATTRIBUTE_DIRECTORY},     {L"sub\\", FILE_ATTRIBUTE_DIRECTORY},
      {L"sub/", FILE_ATTRIBUTE_DIRECTORY},    {L".dotdir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileAttributesW((dir / c.name).c_str()), c.attributes) << Narrow(c.name);
  }
}

TEST(PlatformAttributes, FailuresTellAMissingNameFromAMissingDirectory) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"f.txt", "x"));
  struct Case {
    const wchar_t* name;
    DWORD error;
  };
  // ERROR_FILE_NOT_FOUND means that only the last part is missing; ERROR_PATH_NOT_FOUND means that
  // something before it is missing or is not a directory. Errors differ by call: "f.txt\\" gives
  // the path error here, whereas CreateFileW and DeleteFileW report ERROR_INVALID_NAME for such a
  // name.
  const Case cases[] = {
      {L"missing", ERROR_FILE_NOT_FOUND},   {L"nodir\\missing", ERROR_PATH_NOT_FOUND},
      {L"nodir/a/b", ERROR_PATH_NOT_FOUND}, {L"f.txt\\x", ERROR_PATH_NOT_FOUND},
      {L"f.txt\\", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW((dir / c.name).c_str()), INVALID_FILE_ATTRIBUTES) << Narrow(c.name);
    EXPECT_EQ(GetLastError(), c.error) << Narrow(c.name);
  }
}

TEST(PlatformAttributes, ReadOnlyIsSettableAndNormalClearsIt) {
  ScratchDir dir;
  const std::wstring path = dir / L"f.txt";
  ASSERT_TRUE(WriteBytes(path, "x"));
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  // The directory bit is included to show that setting read-only does not disturb the kind of
  // entry. The archive bit is left out, since the call above replaced the attribute set.
  EXPECT_EQ(GetFileAttributesW(path.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  SetLastError(0);
  EXPECT_FALSE(SetFileAttributesW((dir / L"missing").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(PlatformDirectories, CreateAndRemove) {
  ScratchDir dir;
  SetLastError(0);
  ASSERT_TRUE(CreateDirectoryW((dir / L"a").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((dir / L"b\\").c_str(), nullptr));  // trailing separator accepted
  ASSERT_TRUE(CreateDirectoryW((dir / L"c/").c_str(), nullptr));
  EXPECT_EQ(GetFileAttributesW((dir / L"b").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  // Puts an entry into "a", so that removing it below fails with ERROR_DIR_NOT_EMPTY.
  ASSERT_TRUE(WriteBytes(dir / L"a\\f.txt", "x"));
  ASSERT_TRUE(WriteBytes(dir / L"file", "x"));

  struct CreateCase {
    const wchar_t* name;
    DWORD error;
  };
  // A name already taken gives the same error whether a directory or a file holds it. A file used
  // as the parent counts as a missing path.
  const CreateCase creates[] = {
      {L"a", ERROR_ALREADY_EXISTS},
      {L"file", ERROR_ALREADY_EXISTS},
      {L"nodir\\x", ERROR_PATH_NOT_FOUND},
      {L"file\\x", ERROR_PATH_NOT_FOUND},
  };
  for (const CreateCase& c : creates) {
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryW((dir / c.name).c_str(), nullptr)) << Narrow(c.name);
    EXPECT_EQ(GetLastError(), c.error) << Narrow(c.name);
  }

  struct RemoveCase {
    const wchar_t* name;
    DWORD error;
  };
  // A file is refused as ERROR_DIRECTORY under its plain name, but as ERROR_INVALID_NAME once a
  // separator follows it.
  const RemoveCase removes[] = {
      {L"a", ERROR_DIR_NOT_EMPTY}, {L"missing", ERROR_FILE_NOT_FOUND}, {L"nodir\\x", ERROR_PATH_NOT_FOUND},
      {L"file", ERROR_DIRECTORY},  {L"file\\", ERROR_INVALID_NAME},
  };
  for (const RemoveCase& c : removes) {
    SetLastError(0);
    EXPECT_FALSE(RemoveDirectoryW((dir / c.name).c_str())) << Narrow(c.name);
    EXPECT_EQ(GetLastError(), c.error) << Narrow(c.name);
  }
  // The failed removals must not have touched anything, including the content of "a".
  EXPECT_TRUE(Exists(dir / L"a\\f.txt"));
  EXPECT_TRUE(Exists(dir / L"file"));
  EXPECT_TRUE(RemoveDirectoryW((dir / L"b").c_str()));
  EXPECT_TRUE(RemoveDirectoryW((dir / L"c\\").c_str()));
  EXPECT_FALSE(Exists(dir / L"b"));
  EXPECT_FALSE(Exists(dir / L"c"));
}

// ---------------------------------------------------------------------------------------------------
// Searches

struct Listed {
  // Copied out of the search data, because each FindNextFileW call overwrites that buffer.
  std::wstring name;
  DWORD attributes;
  uint64_t size;
};

// Collects every match for `pattern` and reports the last error of the search through `error`. A
// listing that ran to its end leaves ERROR_NO_MORE_FILES there; a search that could not start
// gives an empty vector and the reason.
std::vector<Listed> List(const std::wstring& pattern, DWORD& error) {
  std::vector<Listed> out;
  WIN32_FIND_DATAW data;
  SetLastError(0);
  HANDLE search = FindFirstFileW(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return out;
  }
  // FindFirstFileW has already filled `data` with the first match, so the entry is stored before
  // the next one is asked for.
  do {
    // The size arrives as two 32-bit halves. The high half is widened before the shift, as
    // shifting a 32-bit value by 32 is undefined: high 1 and low 5 give 4294967301.
    out.push_back(
        {data.cFileName, data.dwFileAttributes, (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow});
  } while (FindNextFileW(search, &data));
  // Read before FindClose, which may change the last error.
  error = GetLastError();
  EXPECT_TRUE(FindClose(search));
  return out;
}

// Returns a pointer into `list`, valid only while that vector lives and is not changed, or null if
// there is no such name. The comparison is case-sensitive.
const Listed* Find(const std::vector<Listed>& list, const std::wstring& name) {
  for (const auto& entry : list) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

TEST(PlatformFind, ListsEveryEntryWithDotAndDotDot) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"a.txt", "12345"));
  ASSERT_TRUE(WriteBytes(dir / L".hidden", ""));
  ASSERT_TRUE(CreateDirectoryW((dir / L"sub").c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(dir / L"sub\\inner.txt", "x"));
  for (const wchar_t* separator : {L"\\", L"/"}) {
    DWORD error = 0;
    const auto list = List(dir.path() + separator + L"*", error);
    EXPECT_EQ(error, ERROR_NO_MORE_FILES);
    // The five are ".", "..", a.txt, .hidden and sub. inner.txt is not among them, because a
    // search does not descend into subdirectories.
    ASSERT_EQ(list.size(), 5u);
    const Listed* dot = Find(list, L".");
    const Listed* dotDot = Find(list, L"..");
    const Listed* a = Find(list, L"a.txt");
    const Listed* hidden = Find(list, L".hidden");
    const Listed* sub = Find(list, L"sub");
    // Stops the test here if an entry is missing, since the pointers are dereferenced below.
    ASSERT_TRUE(dot && dotDot && a && hidden && sub);
    EXPECT_EQ(dot->attributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // Only the directory bit is checked: ".." is the directory above the scratch directory, and
    // this test does not control its other attributes.
    EXPECT_NE(dotDot->attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(a->attributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(a->size, 5u);
    EXPECT_EQ(hidden->attributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(sub->attributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // Only the first two places are fixed. The order of the remaining entries is left open, which
    // is why they are looked up with Find.
    EXPECT_EQ(list[0].name, L".");
    EXPECT_EQ(list[1].name, L"..");
  }
}

TEST(PlatformFind, Patterns) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"one.txt", "x"));
  ASSERT_TRUE(WriteBytes(dir / L"two.bin", "x"));
  DWORD error = 0;
  auto list = List(dir / L"*.txt", error);
  // The count of 1 also shows that "." and ".." are filtered by the pattern like other names.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, L"one.txt");
  list = List(dir / L"two.bin", error);  // no wildcard: that one entry
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, L"two.bin");
  // '?' takes the "w" and '*' the "bin" of two.bin; one.txt already fails on its first letter.
  list = List(dir / L"t?o.*", error);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, L"two.bin");
}

TEST(PlatformFind, Failures) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"f.txt", "x"));
  struct Case {
    const wchar_t* pattern;
    DWORD error;
  };
  // A missing directory, at any depth, is a path error; an existing directory without a match is a
  // file error. A file in the place of the directory gives a third error, ERROR_INVALID_NAME.
  const Case cases[] = {
      {L"missing\\*", ERROR_PATH_NOT_FOUND}, {L"missing\\deeper\\*", ERROR_PATH_NOT_FOUND},
      {L"*.none", ERROR_FILE_NOT_FOUND},     {L"nothing.txt", ERROR_FILE_NOT_FOUND},
      {L"f.txt\\*", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    DWORD error = 0;
    EXPECT_TRUE(List(dir / c.pattern, error).empty()) << Narrow(c.pattern);
    EXPECT_EQ(error, c.error) << Narrow(c.pattern);
  }
}

// ---------------------------------------------------------------------------------------------------
// Symbolic links, made from the Linux side by the test fixture (see tests/platform.cmake): in that
// directory "target" is a directory holding "inside.txt", "file.txt" a file, "linkdir" a link to
// "target", "linkfile" a link to "file.txt" and "dangling" a link to nothing. Only what Wine and the
// POSIX layer agree on is checked here (Wine removes neither kind of link as Windows would);
// test_platform_posix covers the rest on Linux.

std::wstring LinkDir() {
  // An unset variable gives an empty string, which the test below turns into a failure. The path
  // passes through Widen byte by byte, so it has to be ASCII.
  const char* dir = std::getenv("LF_PLATFORM_LINKS");
  return dir == nullptr ? std::wstring() : Widen(dir);
}

TEST(PlatformLinks, ADirectoryLinkIsADirectoryAndAReparsePoint) {
  const std::wstring dir = LinkDir();
  ASSERT_FALSE(dir.empty()) << "LF_PLATFORM_LINKS is set by the CTest fixture test_platform_links";
  const DWORD linkDir = GetFileAttributesW((dir + L"\\linkdir").c_str());
  EXPECT_EQ(linkDir, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  // A link to a file is no directory (Wine shows it as a plain file, the POSIX layer as a reparse point).
  const DWORD linkFile = GetFileAttributesW((dir + L"\\linkfile").c_str());
  ASSERT_NE(linkFile, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(linkFile & FILE_ATTRIBUTE_DIRECTORY, 0u);

  DWORD error = 0;
  const auto list = List(dir + L"\\*", error);
  const Listed* listedDir = Find(list, L"linkdir");
  ASSERT_NE(listedDir, nullptr);
  // A listing and a direct query must describe the link alike; code that walks a tree sees the
  // reparse bit only through the listing.
  EXPECT_EQ(listedDir->attributes, linkDir);
  // The link's target is reachable through it.
  std::string content;
  EXPECT_TRUE(ReadBytes(dir + L"\\linkdir\\inside.txt", content));
  EXPECT_EQ(content, "inside\n");
  EXPECT_TRUE(ReadBytes(dir + L"\\linkfile", content));
  EXPECT_EQ(content, "file\n");
}

// ---------------------------------------------------------------------------------------------------
// Command line

TEST(PlatformCommandLine, SplitsByTheWindowsRules) {
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> args;
  };
  // Backslashes matter only before a quote. In a\\"b c" the two become one and the quote opens a
  // quoted part, giving a\b c. In a\\\"b the third escapes the quote, giving a\"b. Within quotes,
  // "" yields one quote and ends the quoted part: in "a""b" c the quote after b therefore opens a
  // new one, and the blank before c belongs to the argument.
  const Case cases[] = {
      {L"prog", {L"prog"}},
      {L"prog a b", {L"prog", L"a", L"b"}},
      {L"prog   a\t\tb  ", {L"prog", L"a", L"b"}},
      {L"\"C:\\Program Files\\x.exe\" a", {L"C:\\Program Files\\x.exe", L"a"}},
      // The program name knows no escapes: a backslash before its closing quote is a plain character.
      {L"\"C:\\dir\\\" a", {L"C:\\dir\\", L"a"}},
      {L"C:\\a\"b c", {L"C:\\a\"b", L"c"}},
      {L"\"a b\"c d", {L"a b", L"c", L"d"}},
      {L"prog \"a b\" c", {L"prog", L"a b", L"c"}},
      {L"prog \"\"", {L"prog", L""}},
      {L"prog \"\" \"\" x", {L"prog", L"", L"", L"x"}},
      {L"prog a\\b c\\\\d", {L"prog", L"a\\b", L"c\\\\d"}},
      {L"prog a\\\"b", {L"prog", L"a\"b"}},
      {L"prog a\\\\\"b c\"", {L"prog", L"a\\b c"}},
      {L"prog a\\\\\\\"b", {L"prog", L"a\\\"b"}},
      {L"prog \"D:\\out\\\\\" next", {L"prog", L"D:\\out\\", L"next"}},
      {L"prog \"D:\\out\\\" next", {L"prog", L"D:\\out\" next"}},
      {L"prog ab\"c d\"ef", {L"prog", L"abc def"}},
      {L"prog \"a\"\"b\" c", {L"prog", L"a\"b c"}},
      {L"prog \"a\"\"\"b\" c", {L"prog", L"a\"b", L"c"}},
      {L"prog \"\"\"a\"\"\"", {L"prog", L"\"a\""}},
      {L"prog \"unterminated arg", {L"prog", L"unterminated arg"}},
      {L"prog a\\", {L"prog", L"a\\"}},
      // Only blanks (space, tab) end the program name and separate arguments.
      {L"a\nb c\rd\ve", {L"a\nb", L"c\rd\ve"}},
      {L"  leading", {L"", L"leading"}},
      {L"prog --auto \"[stub] \x5B89\x88C5\"", {L"prog", L"--auto", L"[stub] \x5B89\x88C5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.line));
    // Starts at an impossible count, so a call that succeeded without storing one would not go
    // unnoticed.
    int count = -1;
    LPWSTR* args = CommandLineToArgvW(c.line, &count);
    ASSERT_NE(args, nullptr);
    std::vector<std::wstring> got(args, args + count);
    // The array has one more element than `count`, a null pointer that ends it as argv does.
    EXPECT_EQ(args[count], nullptr);
    EXPECT_EQ(got, c.args);
    // One LocalFree releases the array and its strings together; null is its success result. The
    // comparison above uses copies, so it does not depend on this memory.
    EXPECT_EQ(LocalFree(args), nullptr);
  }
}

TEST(PlatformCommandLine, EmptyLineGivesTheProgramPath) {
  int count = -1;
  LPWSTR* args = CommandLineToArgvW(L"", &count);
  ASSERT_NE(args, nullptr);
  ASSERT_EQ(count, 1);
  // Copied before the array is released, because the path is still needed for the check and its
  // message.
  const std::wstring program = args[0];
  LocalFree(args);
  // An empty line is a special case that yields the running program's path. A line beginning with
  // blanks does not: its program name is an empty string.
  EXPECT_NE(GetFileAttributesW(program.c_str()), INVALID_FILE_ATTRIBUTES) << Narrow(program);
}

TEST(PlatformCommandLine, OwnCommandLineNamesThisProgram) {
  const auto args = OwnArguments();
  ASSERT_FALSE(args.empty());
  // ThisProgram hands this first argument to CreateProcessW, so the process tests below can work
  // only if it names an existing file.
  const DWORD attributes = GetFileAttributesW(args[0].c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << Narrow(args[0]);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// ---------------------------------------------------------------------------------------------------
// Temporary directory and process id

TEST(PlatformSystem, TempPathEndsInASeparatorAndNamesADirectory) {
  wchar_t buffer[1040];
  // On success the length leaves out the terminator; when the buffer is too small, the result is
  // the size needed with the terminator. The checks below therefore switch between `length` and
  // `length + 1`.
  const DWORD length = GetTempPathW(1040, buffer);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, 1040u);
  EXPECT_EQ(buffer[length], L'\0');
  EXPECT_TRUE(buffer[length - 1] == L'\\' || buffer[length - 1] == L'/');
  EXPECT_NE(GetFileAttributesW(buffer) & FILE_ATTRIBUTE_DIRECTORY, 0u);

  // Too small a buffer: the size needed, terminator included; the path is not written, the buffer is
  // cleared (as Wine does), and nothing past it is touched.
  wchar_t small[1040];
  // The filler shows which elements were written. With a path of 5 characters, a buffer size of 5
  // is one short: the call returns 6, clears elements 0 to 4 and leaves '#' in element 5.
  for (auto& c : small) c = L'#';
  EXPECT_EQ(GetTempPathW(length, small), length + 1);
  for (DWORD i = 0; i < length; ++i) ASSERT_EQ(small[i], L'\0') << i;
  EXPECT_EQ(small[length], L'#');
  // Size 0 with no buffer is the way to ask for the size alone.
  EXPECT_EQ(GetTempPathW(0, nullptr), length + 1);
  // Exactly large enough.
  EXPECT_EQ(GetTempPathW(length + 1, small), length);
  EXPECT_EQ(std::wstring(small), std::wstring(buffer));
}

TEST(PlatformSystem, ProcessIdIsStable) {
  // TestMutexName builds on this id and is called afresh by each test, so within one process it
  // must not change.
  const DWORD id = GetCurrentProcessId();
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetCurrentProcessId(), id);
}

TEST(PlatformSystem, NoResourceTableMeansNoStage) {
  SetLastError(0);
  // A null module means the running executable itself.
  EXPECT_EQ(FindResourceW(nullptr, L"STAGE", RT_RCDATA), nullptr);
  const DWORD error = GetLastError();
  // Either error is accepted: which one comes depends on whether the executable has no resources
  // at all or merely none of this type.
  EXPECT_TRUE(error == ERROR_RESOURCE_TYPE_NOT_FOUND || error == ERROR_RESOURCE_DATA_NOT_FOUND) << error;
}

// ---------------------------------------------------------------------------------------------------
// Processes. The children are this program again, running one of the PlatformChild tests below.

std::wstring ThisProgram() { return OwnArguments().at(0); }

// Quotes every argument, needed or not, because an empty one would vanish from the line without
// its quotes. CommandLineToArgvW undoes this for arguments after the program name. That first name
// knows no escapes, so it must be a path without quotes or a trailing backslash.
std::wstring Quote(const std::wstring& arg) {
  // The standard quoting: n backslashes before a quote or the closing quote become 2n (+1 for a quote).
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // The run of backslashes is written only once the character after it is known. say "hi"
    // becomes "say \"hi\"", and the two backslashes in a\\"b become five before the quote. Before
    // any other character they stay as they are.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// Runs a PlatformChild test in a new process; false if it could not be started (error in `error`).
bool RunChild(const std::wstring& test, const std::vector<std::wstring>& extra, const std::wstring& directory,
              DWORD& exitCode, DWORD& error, HANDLE* keepProcess = nullptr) {
  const std::wstring program = ThisProgram();
  // GoogleTest skips DISABLED_ tests unless told otherwise, which keeps the child roles out of a
  // normal run; the filter then narrows the child to the one role.
  std::wstring line =
      Quote(program) + L" --gtest_also_run_disabled_tests --gtest_filter=PlatformChild.DISABLED_" + test;
  // The child reads these through GetCommandLineW, so it does not matter what GoogleTest does with
  // its own argv.
  for (const auto& arg : extra) line += L" " + Quote(arg);
  // CreateProcessW may write to the command line, so it gets a modifiable copy with its own
  // terminator.
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(0);
  STARTUPINFOW startup;
  std::memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info;
  std::memset(&info, 0, sizeof(info));
  // Handle inheritance is off, which the mutex test relies on. An empty `directory` becomes null,
  // and the child then starts in the current directory of this process.
  if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &info)) {
    error = GetLastError();
    return false;
  }
  // Closing the handle does not affect the child's thread; it only gives up this process's
  // reference.
  CloseHandle(info.hThread);
  // With `keepProcess` the call returns while the child may still be running. `exitCode` is then
  // left unset, and the caller has to wait for and close the handle.
  if (keepProcess != nullptr) {
    *keepProcess = info.hProcess;
    return true;
  }
  // Without the wait, GetExitCodeProcess would report STILL_ACTIVE for a child that has not ended.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  // Not a code the child roles use, so a failed query cannot pass for an exit code of 0.
  exitCode = 12345;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &exitCode));
  EXPECT_TRUE(CloseHandle(info.hProcess));
  return true;
}

// Parent and child are the same program, so both sides build the same list: the parent sends it
// and the child compares it with what it received. The first entry marks where the list starts in
// the child's command line. The others cover an empty argument, blanks, quotes, trailing
// backslashes and non-ASCII text.
const std::vector<std::wstring>& TrickyArguments() {
  static const std::vector<std::wstring> args = {
      L"--lf-args", L"plain",     L"two words",    L"",       L"D:\\out\\",    L"say \"hi\"",
      L"a\\\\\"b",  L"tab\there", L"\x5B89\x88C5", L"--auto", L"trailing\\\\",
  };
  return args;
}

TEST(PlatformProcess, ExitCodesComeBack) {
  // 255 is the largest code that both platforms carry, as POSIX keeps only the low 8 bits of an
  // exit status: 256 would come back as 0.
  for (DWORD code : {0u, 1u, 7u, 200u, 255u}) {
    DWORD exitCode = 0;
    DWORD error = 0;
    ASSERT_TRUE(RunChild(L"Exit", {L"--lf-exit=" + Decimal(code)}, L"", exitCode, error)) << error;
    EXPECT_EQ(exitCode, code);
  }
}

TEST(PlatformProcess, ChildGetsItsArgumentsAndCurrentDirectory) {
  ScratchDir dir;
  // The child looks for this file by its bare name, which works only if its current directory is
  // the scratch directory.
  ASSERT_TRUE(WriteBytes(dir / L"marker.txt", "here"));
  DWORD exitCode = 0;
  DWORD error = 0;
  ASSERT_TRUE(RunChild(L"CheckArguments", TrickyArguments(), dir.path(), exitCode, error)) << error;
  EXPECT_EQ(exitCode, 0u) << "1: arguments differ, 2: not started in the given directory";
}

TEST(PlatformProcess, WideEntryPointGetsTheCommandLine) {
  const char* entry = std::getenv("LF_PLATFORM_ENTRY");
  ASSERT_NE(entry, nullptr) << "LF_PLATFORM_ENTRY is set by CTest";
  const std::wstring program = Widen(entry);
  std::wstring line = Quote(program);
  // This program is a separate one with its own expectations, so a change to these arguments has
  // to be matched there.
  for (const wchar_t* arg :
       {L"plain", L"two words", L"", L"D:\\out\\", L"say \"hi\"", L"a\\\\\"b", L"\x5B89\x88C5", L"--auto"}) {
    line += L" " + Quote(arg);
  }
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(0);
  STARTUPINFOW startup;
  std::memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info;
  std::memset(&info, 0, sizeof(info));
  ASSERT_TRUE(
      CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
      << GetLastError();
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &exitCode));
  // Success is 42 rather than 0, so a program that ends normally without making its checks does
  // not pass.
  EXPECT_EQ(exitCode, 42u) << "1: GetCommandLineW differs, 2: wWinMain's command line differs";
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

TEST(PlatformProcess, ProgramsThatCannotBeStarted) {
  ScratchDir dir;
  // Text with no executable header: the file is found but cannot be loaded, which must be told
  // apart from a missing one.
  ASSERT_TRUE(WriteBytes(dir / L"garbage.exe", std::string("this is not a program\n") + std::string(600, 'x')));
  struct Case {
    const wchar_t* name;
    DWORD error;
  };
  const Case cases[] = {
      {L"garbage.exe", ERROR_BAD_EXE_FORMAT},
      {L"missing.exe", ERROR_FILE_NOT_FOUND},
      {L"nodir\\missing.exe", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    const std::wstring program = dir / c.name;
    std::wstring line = Quote(program) + L" arg";
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(0);
    STARTUPINFOW startup;
    std::memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info;
    std::memset(&info, 0, sizeof(info));
    SetLastError(0);
    const BOOL started = CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        dir.path().c_str(), &startup, &info);
    EXPECT_FALSE(started) << Narrow(c.name);
    EXPECT_EQ(GetLastError(), c.error) << Narrow(c.name);
    // Reached only if the expectation above has already failed; it waits for the unexpected child
    // so that it does not outlive the scratch directory.
    if (started) {
      WaitForSingleObject(info.hProcess, INFINITE);
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Named mutex

std::wstring TestMutexName() { return L"Local\\LumenfoldPlatformTest-" + Decimal(GetCurrentProcessId()); }

TEST(PlatformMutex, SecondCreationInOneProcessSeesTheFirst) {
  // The suffix keeps the mutex tests apart from each other, and the process id keeps apart two
  // runs of this program at the same time.
  const std::wstring name = TestMutexName() + L"-a";
  SetLastError(12345);
  HANDLE first = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // An existing mutex still yields a valid handle; the last error is the only sign that it was not
  // created here. That is why the pointer alone is not enough to detect another instance.
  HANDLE second = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(CloseHandle(first));
  // The name exists only as long as a handle to it is open. With both closed, the next creation
  // counts as the first again.
  HANDLE again = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(again);
}

TEST(PlatformMutex, ABackslashOnlyEndsANamespacePrefix) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, (TestMutexName() + L"-c").c_str());
  EXPECT_NE(mutex, nullptr);
  CloseHandle(mutex);
  SetLastError(0);
  // What stands before the backslash must be a known namespace such as "Local"; an unknown one is
  // treated like a missing directory.
  EXPECT_EQ(CreateMutexW(nullptr, TRUE, L"NoSuchSpace\\Name"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  SetLastError(0);
  // After the prefix, a second backslash is read as a further path level, not as part of the name.
  EXPECT_EQ(CreateMutexW(nullptr, TRUE, L"Local\\a\\b"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(PlatformMutex, AnotherProcessSeesItUntilItIsClosed) {
  const std::wstring name = TestMutexName() + L"-b";
  HANDLE mine = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(mine, nullptr);
  ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
  DWORD exitCode = 0;
  DWORD error = 0;
  // The full name is handed over, because TestMutexName in the child would use the child's own
  // process id and give a different name.
  ASSERT_TRUE(RunChild(L"Mutex", {L"--lf-mutex=" + name}, L"", exitCode, error)) << error;
  EXPECT_EQ(exitCode, 1u) << "0: the child got the mutex too, 2: creation failed";

  // A child started while the mutex is held does not inherit it: once this process lets go, a third
  // process gets it although the second one still runs.
  HANDLE sleeper = nullptr;
  // Returns at once with the child still running. Its 3000 ms have to outlast the steps up to the
  // STILL_ACTIVE check, including the start and end of a third process.
  ASSERT_TRUE(RunChild(L"Sleep", {L"--lf-sleep=3000"}, L"", exitCode, error, &sleeper)) << error;
  EXPECT_TRUE(CloseHandle(mine));
  ASSERT_TRUE(RunChild(L"Mutex", {L"--lf-mutex=" + name}, L"", exitCode, error)) << error;
  EXPECT_EQ(exitCode, 0u) << "1: the mutex is still held, 2: creation failed";
  DWORD sleeperCode = 0;
  EXPECT_TRUE(GetExitCodeProcess(sleeper, &sleeperCode));
  // Without this check, the third process could have got the mutex merely because the sleeper had
  // ended and its handles with it.
  EXPECT_EQ(sleeperCode, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(sleeper, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(sleeper, &sleeperCode));
  EXPECT_EQ(sleeperCode, 0u);
  CloseHandle(sleeper);
}

// ---------------------------------------------------------------------------------------------------
// Child roles (run only when a test above starts this program with --gtest_also_run_disabled_tests).

TEST(PlatformChild, DISABLED_Exit) {
  // Leaving through std::exit makes this the process's exit code in place of GoogleTest's own
  // result. Without the option the empty text parses as 0.
  std::exit(static_cast<int>(std::wcstoul(OwnOption(L"lf-exit").c_str(), nullptr, 10)));
}

TEST(PlatformChild, DISABLED_CheckArguments) {
  const auto args = OwnArguments();
  std::vector<std::wstring> tail;
  bool seen = false;
  for (const auto& arg : args) {
    // The flag is set before the argument is stored, so the marker itself goes into `tail`, as
    // TrickyArguments begins with it. The program name and the GoogleTest options in front of it
    // are skipped.
    if (arg == L"--lf-args") seen = true;
    if (seen) tail.push_back(arg);
  }
  if (tail != TrickyArguments()) std::exit(1);
  // A relative name on purpose: it is resolved against the current directory the parent asked for.
  if (GetFileAttributesW(L"marker.txt") == INVALID_FILE_ATTRIBUTES) std::exit(2);
  std::exit(0);
}

TEST(PlatformChild, DISABLED_Mutex) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, OwnOption(L"lf-mutex").c_str());
  if (mutex == nullptr) std::exit(2);
  // The last error still belongs to CreateMutexW, as nothing was called in between. The handle is
  // left to the end of the process, which closes it.
  std::exit(GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0);
}

TEST(PlatformChild, DISABLED_Sleep) {
  // The parent treats this child as alive during the sleep; the 0 that follows is the code it
  // checks after waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::wcstoul(OwnOption(L"lf-sleep").c_str(), nullptr, 10)));
  std::exit(0);
}

}  // namespace
