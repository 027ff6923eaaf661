// The author's signing command (`--sign-command TEMPLATE`): the template split into arguments once, its
// placeholders, the private folder where files are signed, and one run of the command on one file.
//
// lfpack sees only the template. Since a password may sit in its arguments, nothing here ever prints
// them: a refusal names the file, the command's program and its exit code, then the last lines of the
// command's own error output. Even the program is named only as the file that the first argument names
// (control characters escaped): a first argument that names no file may be a whole command line quoted
// by mistake, so it is never shown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lfpack {

inline constexpr char kFilePlaceholder[] = "{file}";
inline constexpr char kOutPlaceholder[] = "{out}";
inline constexpr uint32_t kDefaultSignTimeout = 300;  // seconds; timestamp servers hang
inline constexpr uint32_t kMaxSignTimeout = 86400;
inline constexpr size_t kShownErrorLines = 10;  // lines of the command's error output in a refusal

struct SignTemplate {
  std::vector<std::string> arguments;  // the program first; placeholders still in place
  bool usesOut = false;                // {out} appears: the signed result is taken from there
};

// Splits `text` into arguments by the rules Windows programs use for their command lines
// (CommandLineToArgvW, the rules the stub quotes for: the program name up to its closing quote or the
// first blank, then quotes, and backslashes before quotes). Placeholders may sit anywhere inside an
// argument (`/f:{file}`), but not in the program. False with a one-line `error` for an empty template,
// one that is not UTF-8, a placeholder in the program, and a template with neither {file} nor {out}.
bool ParseSignTemplate(const std::string& text, SignTemplate& out, std::string& error);

// The template's arguments with every {file} replaced by `file` and every {out} by `out`, once: a
// placeholder inside a replacement stays as it is.
std::vector<std::string> FillSignTemplate(const SignTemplate& signTemplate, const std::string& file,
                                          const std::string& out);

// The last `count` non-empty lines of a program's error output, joined with "\n": each line without the
// carriage returns, spaces and tabs at its end, then its other control characters (but tabs) and DEL
// replaced by '?'; a line left empty (blank lines, also those at the end of the output) does not count.
std::string LastLines(const std::string& output, size_t count);

// The signing command's program as a message names it: the file that the template's first argument
// names (FindProgram), control characters and bytes that are not UTF-8 escaped as \xNN; "the signing
// command" when it names none.
std::string ShownSigner(const SignTemplate& signTemplate);

// A folder private to this run (POSIX mode 0700; Windows: the user's access list, as the stub's working
// directory) under the system's temporary directory, `lfpack-sign-PID-RANDOM` (RANDOM: 16 hex digits
// from the system's random source), created only where nothing has that name yet, holding one folder per
// signed file. Removed with everything in it when the object goes, and by an interruption
// (RemoveFolderOnInterrupt) while it exists; folders of this form whose process is gone and whose owner
// is the user running lfpack are removed when a new one is made.
class SigningFolder {
 public:
  SigningFolder() = default;
  SigningFolder(const SigningFolder&) = delete;
  SigningFolder& operator=(const SigningFolder&) = delete;
  ~SigningFolder();

  bool Create(std::string& error);
  const std::filesystem::path& Path() const { return path_; }

  // A fresh subfolder holding two empty subfolders: `in` for the file to sign, `out` for the {out} result.
  bool NewJob(std::filesystem::path& job, std::string& error);

 private:
  std::filesystem::path path_;
  unsigned jobs_ = 0;
};

// One signing: the program is found (FindProgram; a first argument that names none is refused at once),
// `data` is written to a fresh file `name` in the folder `in` of a new job folder of `folder`, the command
// runs on it (ended with every process it started when it ends, or after `timeoutSeconds`), and the
// signed result ({out}, the file `name` in the job's folder `out`, when the template holds it, else the
// file itself) is read into `signedData`; `signedFile` names it. `shown` names the file in messages.
// False with the refusal (its first line lfpack's own, then the command's last error lines) in `error`.
bool SignFile(const SignTemplate& signTemplate, uint32_t timeoutSeconds, SigningFolder& folder, const std::string& name,
              const std::string& shown, const std::vector<uint8_t>& data, std::vector<uint8_t>& signedData,
              std::filesystem::path& signedFile, std::string& error);

}  // namespace lfpack
