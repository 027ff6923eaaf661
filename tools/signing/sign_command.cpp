/*
 * Splits a signing command into a template, and for each file to sign writes a copy into a private
 * temporary folder, runs the command on it and reads the signed result back. A template has to
 * pass ParseSignTemplate and the folder has to be created before SignFile is called, which relies
 * on both without testing them. One folder serves many files, each in a numbered job of its own,
 * and is removed with its contents when the SigningFolder object ends. Failures come back as
 * messages that name the program found, never the raw command text.
 */
#include "tools/signing/sign_command.h"

#include <random>
#include <system_error>

#include "encoding/decimal.h"
#include "encoding/utf8.h"
#include "fsutil/remove_tree.h"
#include "fsutil/text.h"
#include "platform/ownership.h"
#include "platform/process_probe.h"
#include "platform/win32.h"
#include "tools/files/files.h"
#include "tools/platform/escaped_text.h"
#include "tools/platform/paths.h"
#include "tools/platform/remove_on_interrupt.h"
#include "tools/platform/run_program.h"
#include "tools/platform/tool_files.h"
#include "tools/signing/signed_image.h"

namespace lfpack {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Used both to name new folders and to recognize leftover ones; the two must agree, or the folders
// of ended runs are no longer found.
constexpr char kFolderPrefix[] = "lfpack-sign-";

bool HasPlaceholder(const std::string& text) {
  return text.find(kFilePlaceholder) != std::string::npos || text.find(kOutPlaceholder) != std::string::npos;
}

// A path as the platform layer's wide calls take it (UTF-16 units in wchar_t on both builds).
std::wstring WidePath(const fs::path& path) { return Utf8ToWide(Utf8FromPath(path)); }

// The process id in a folder name "lfpack-sign-PID-SUFFIX" (SUFFIX: lower-case hex digits), or 0 when
// `name` is none.
uint32_t FolderProcess(const std::string& name) {
  const std::string prefix = kFolderPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) {
    return 0;
  }
  const size_t dash = name.find('-', prefix.size());
  // Refuses a missing or empty suffix and a number of more than 10 digits, the length of the
  // largest 32-bit value, 4294967295. In "lfpack-sign-4312-0a1b" the prefix takes 12 characters
  // and the dash is at 16, which leaves the 4 digits of 4312.
  if (dash == std::string::npos || dash + 1 == name.size() || dash - prefix.size() > 10) {
    return 0;
  }
  const std::string_view suffix = std::string_view(name).substr(dash + 1);
  if (suffix.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return 0;
  }
  uint64_t pid = 0;
  if (!ParseDecimal(std::string_view(name).substr(prefix.size(), dash - prefix.size()), 0xFFFFFFFFu, pid)) {
    return 0;
  }
  return static_cast<uint32_t>(pid);
}

// 64 bits from the system's random source as 16 lower-case hex digits.
std::string RandomSuffix(std::random_device& random) {
  static const char kHex[] = "0123456789abcdef";
  // Each draw gives 32 bits; the first is shifted up so that the two fill separate halves.
  const uint64_t value = (static_cast<uint64_t>(random()) << 32) ^ static_cast<uint64_t>(random());
  std::string text;
  for (int shift = 60; shift >= 0; shift -= 4) {
    text += kHex[(value >> shift) & 15];
  }
  return text;
}

// Writes `data` to `path`, a name in a job folder of this run that nothing holds yet.
bool WriteWholeFile(const fs::path& path, const Bytes& data) {
  NewFile file;
  bool taken = false;
  std::string reason;
  // Stops at the first step that fails. The reason is dropped, as SignFile reports a failed write
  // in its own words.
  return file.Create(path, taken, reason) && file.Write(data.data(), data.size()) && file.Finish(reason);
}

}  // namespace

bool ParseSignTemplate(const std::string& text, SignTemplate& out, std::string& error) {
  out = SignTemplate{};
  std::u16string units;
  if (!Utf8ToUtf16Strict(text, units)) {
    error = "--sign-command is not valid UTF-8 text";
    return false;
  }
  size_t blank = 0;
  while (blank < units.size() && (units[blank] == u' ' || units[blank] == u'\t')) {
    ++blank;
  }
  // An empty text must not reach CommandLineToArgvW, which answers it with the path of the running
  // program.
  if (blank == units.size()) {
    error = "--sign-command is empty";
    return false;
  }
  // Leading blanks would make an empty program name; the rules start at the program.
  const std::wstring line(units.begin() + static_cast<std::ptrdiff_t>(blank), units.end());
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
  if (split == nullptr) {
    error = "--sign-command cannot be split into arguments";
    return false;
  }
  for (int i = 0; i < count; ++i) {
    out.arguments.push_back(WideToUtf8(split[i]));
  }
  // The array and its strings are one block, released only after the arguments have been copied.
  LocalFree(split);
  if (out.arguments.empty() || out.arguments[0].empty()) {
    error = "--sign-command names no program";
    return false;
  }
  // FillSignTemplate copies the program as it stands, so a placeholder here would never be
  // replaced.
  if (HasPlaceholder(out.arguments[0])) {
    error = "--sign-command: the program cannot be {file} or {out}; the template starts with the signing program";
    return false;
  }
  bool usesFile = false;
  // Starts behind the program. A template may use both placeholders; `usesOut` then makes SignFile
  // take the result from {out}.
  for (size_t i = 1; i < out.arguments.size(); ++i) {
    usesFile = usesFile || out.arguments[i].find(kFilePlaceholder) != std::string::npos;
    out.usesOut = out.usesOut || out.arguments[i].find(kOutPlaceholder) != std::string::npos;
  }
  // Without either placeholder the command would not learn which file to sign.
  if (!usesFile && !out.usesOut) {
    error =
        "--sign-command holds neither {file} (the file to sign in place) nor {out} (where the signed "
        "file goes)";
    return false;
  }
  return true;
}

std::vector<std::string> FillSignTemplate(const SignTemplate& signTemplate, const std::string& file,
                                          const std::string& out) {
  std::vector<std::string> filled;
  // Filling comes after splitting, so blanks or quotes in a path cannot change where one argument
  // ends and the next begins.
  for (size_t i = 0; i < signTemplate.arguments.size(); ++i) {
    const std::string& argument = signTemplate.arguments[i];
    if (i == 0) {
      filled.push_back(argument);
      continue;
    }
    std::string text;
    size_t at = 0;
    // One pass from left to right: inserted paths are not scanned again, so a file name that
    // itself contains "{out}" stays as it is. With the file C:\t\a.exe, "/f:{file}" becomes
    // "/f:C:\t\a.exe".
    while (at < argument.size()) {
      if (argument.compare(at, sizeof(kFilePlaceholder) - 1, kFilePlaceholder) == 0) {
        text += file;
        at += sizeof(kFilePlaceholder) - 1;
      } else if (argument.compare(at, sizeof(kOutPlaceholder) - 1, kOutPlaceholder) == 0) {
        text += out;
        at += sizeof(kOutPlaceholder) - 1;
      } else {
        text += argument[at++];
      }
    }
    filled.push_back(text);
  }
  return filled;
}

std::string LastLines(const std::string& output, size_t count) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) {
      end = output.size();
    }
    std::string line = output.substr(start, end - start);
    // Removes the carriage return of Windows line ends and trailing blanks, so a line of nothing
    // else counts as empty and is left out below.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.pop_back();
    }
    for (char& c : line) {
      // Compared as unsigned, because the bytes of UTF-8 text above 0x7F may be negative as char
      // and would all turn into '?'.
      const auto unit = static_cast<unsigned char>(c);
      if ((unit < 0x20 && c != '\t') || unit == 0x7F) {
        c = '?';
      }
    }
    if (!line.empty()) {
      lines.push_back(line);
    }
    start = end + 1;
  }
  // Empty lines are gone by now, so "a\r\n\r\nb\n" with a count of 1 gives "b", and with 2 gives
  // both lines. The test keeps the subtraction from wrapping when there are fewer lines than asked
  // for.
  const size_t first = lines.size() > count ? lines.size() - count : 0;
  std::string text;
  for (size_t i = first; i < lines.size(); ++i) {
    text += (i == first ? "" : "\n") + lines[i];
  }
  return text;
}

std::string ShownSigner(const SignTemplate& signTemplate) {
  std::string path;
  // An argument that names no program is replaced by a general phrase, as it may hold more than a
  // program name.
  if (signTemplate.arguments.empty() || !FindProgram(signTemplate.arguments[0], path)) {
    return "the signing command";
  }
  return EscapedControls(path);
}

SigningFolder::~SigningFolder() {
  // `path_` is set only once Create has made the folder. The interrupt handler is told to forget
  // it after the removal, so an interrupt in between still finds the folder registered.
  if (!path_.empty()) {
    RemoveTree(WidePath(path_));
    ForgetRemoveFolderOnInterrupt();
  }
}

bool SigningFolder::Create(std::string& error) {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) {
    error = "no temporary directory to sign in: " + ec.message();
    return false;
  }
  // Folders of runs that were ended while signing: only this user's own.
  const uint32_t self = GetCurrentProcessId();
  // This cleanup is optional: an error while listing the directory ends the loop but does not stop
  // the signing.
  for (fs::directory_iterator it(temp, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const uint32_t pid = FolderProcess(Utf8FromPath(it->path().filename()));
    const std::wstring wide = WidePath(it->path());
    // The name is tested first, then the process: a folder whose process still runs may be in use
    // by another signing. The private-directory test comes last, since a matching name alone
    // proves no owner.
    if (pid != 0 && pid != self && ProcessIsGone(pid) && IsPrivateDirectory(wide)) {
      RemoveTree(wide);
    }
  }
  // A name nobody can guess, created only when nothing has it yet: a folder someone else made first is
  // never used.
  std::random_device random;
  // A failed attempt is repeated with a new suffix, whatever the cause; the limit of 16 ends the
  // loop when the temporary directory cannot be written to at all.
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const fs::path candidate = temp / (kFolderPrefix + std::to_string(self) + "-" + RandomSuffix(random));
    if (CreatePrivateDirectory(WidePath(candidate))) {
      path_ = candidate;
      // Registered as soon as the folder exists, so that an interrupt during signing removes it
      // too.
      RemoveFolderOnInterrupt(path_);
      return true;
    }
  }
  error = "cannot make a private folder to sign in under " + Utf8FromPath(temp);
  return false;
}

bool SigningFolder::NewJob(fs::path& job, std::string& error) {
  // Needs a successful Create before it, as `path_` is empty until then. The number moves on even
  // when the job fails, so no job name is used twice.
  job = path_ / std::to_string(jobs_++);
  if (!CreatePrivateDirectory(WidePath(job)) || !CreatePrivateDirectory(WidePath(job / "in")) ||
      !CreatePrivateDirectory(WidePath(job / "out"))) {
    error = "cannot make a private folder to sign in under " + Utf8FromPath(path_);
    return false;
  }
  return true;
}

bool SignFile(const SignTemplate& signTemplate, uint32_t timeoutSeconds, SigningFolder& folder, const std::string& name,
              const std::string& shown, const Bytes& data, Bytes& signedData, fs::path& signedFile,
              std::string& error) {
  // The first argument is shown only as the file it names: when it names none, it may be a whole command
  // line quoted by mistake, a password with it.
  std::string programPath;
  // Looked up before the job is made, so a wrong program name costs no file writing.
  if (!FindProgram(signTemplate.arguments[0], programPath)) {
    error = "cannot sign " + shown +
            ": the first argument of --sign-command names no program; check the template's quoting, and give "
            "the program's full path or add its folder to PATH (signtool.exe is in the Windows SDK's "
            "Windows Kits\\10\\bin\\<version>\\x64 folder)";
    return false;
  }
  const std::string program = EscapedControls(programPath);
  fs::path job;
  if (!folder.NewJob(job, error)) {
    return false;
  }
  // The file to sign and the signed result each in a folder of their own: no name can meet another.
  const fs::path file = job / "in" / PathFromUtf8(name);
  const fs::path out = job / "out" / PathFromUtf8(name);
  const bool written = WriteWholeFile(file, data);
  // Checked before it is signed: the file holds exactly what was built.
  Bytes back;
  std::string ignored;
  if (!written || !ReadInputFile(file, back, ignored) || back != data) {
    error = "cannot write " + shown + " to sign it in " + Utf8FromPath(job);
    return false;
  }
  // Both paths are handed over in all cases; the template decides which of them appear.
  std::vector<std::string> arguments = FillSignTemplate(signTemplate, Utf8FromPath(file), Utf8FromPath(out));
  // The path found above replaces the name given, so the program that runs is the one the messages
  // show.
  arguments[0] = programPath;
  ProgramRun run;
  std::string problem;
  if (!RunProgram(arguments, timeoutSeconds, run, problem)) {
    error = "cannot sign " + shown + ": the signing command's program " + program + ": " + problem;
    return false;
  }
  const std::string lines = LastLines(run.errorOutput, kShownErrorLines);
  // Starts with a line break only when there is something to show, so a silent program leaves the
  // message at one line.
  const std::string tail = lines.empty() ? "" : "\n" + lines;
  // Tested before the exit code, which says nothing useful about a program that was ended from
  // outside.
  if (run.timedOut) {
    error = "signing " + shown + " took longer than " + std::to_string(timeoutSeconds) + " seconds (--sign-timeout); " +
            program + " was ended" + tail;
    return false;
  }
  if (run.exitCode != 0) {
    error = "signing " + shown + " failed: " + program + " ended with exit code " + std::to_string(run.exitCode) + tail;
    return false;
  }
  // Lies inside the job folder, so the caller can use this path only while `folder` exists.
  signedFile = signTemplate.usesOut ? out : file;
  std::error_code ec;
  // Looks at the entry itself without following links, so a symbolic link left in place of the
  // result is refused, as is a directory or a missing file.
  if (!fs::is_regular_file(fs::symlink_status(signedFile, ec))) {
    error = "signing " + shown + ": " + program + " (exit code 0) wrote no signed file to {out}" + tail;
    return false;
  }
  // An exit code of 0 is not taken as proof: the result has to pass this reading as well before
  // the file counts as signed.
  if (!ReadSignedResult(signedFile, data.size(), signedData, problem)) {
    error = "signing " + shown + ": the signed file of " + program + " (exit code 0) " + problem + tail;
    return false;
  }
  return true;
}

}  // namespace lfpack
