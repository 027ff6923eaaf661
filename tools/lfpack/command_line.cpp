/*
 * Turns the program's arguments into one command's run and its exit status. RunCommandLine answers
 * the help and version words itself, then looks the first word up in kCommands and passes the
 * arguments after it to that row's run function, whose result it returns. Help that was asked for
 * goes to `out` with status 0; a command line it cannot dispatch is explained on `err` with status
 * 2. PrintUsage and PrintCommandHelp read the same table, so a new row is found, listed and
 * described at once.
 */
#include "tools/lfpack/command_line.h"

#include <algorithm>

#include "tools/lfpack/create_and_list.h"
#include "tools/lfpack/inspect_commands.h"
#include "tools/lfpack/options.h"
#include "tools/lfpack/setup_command.h"
#include "tools/platform/console_output.h"

namespace lfpack {

namespace {

constexpr size_t kHelpWidth = 100;      // the help's lines stay within this many columns
// Counted from 0: 28 characters stand before the text, which leaves it 72 of the 100 columns.
constexpr size_t kHelpTextColumn = 28;  // where an option's text starts

// One command: its name, its usage line(s), what it does, its options (none for `list`), and the run
// with the arguments after the command word.
struct Command {
  const char* name;
  const char* usage;
  const char* summary;
  // Null when the command takes no options; PrintCommandHelp then leaves out the options section.
  std::vector<OptionHelp> (*options)();
  int (*run)(const std::vector<std::string>& operands, std::FILE* out, std::FILE* err);
};

// Options are not told apart from operands here: `lfpack list a.lfpk -x` has two and is refused
// with 2.
int RunList(const std::vector<std::string>& operands, std::FILE* out, std::FILE* err) {
  if (operands.size() != 1) {
    WriteText(err, "lfpack list: give one package: lfpack list PKG.lfpk\n");
    return 2;
  }
  return RunListCommand(operands, out, err);
}

int RunVerify(const std::vector<std::string>& operands, std::FILE* out, std::FILE* err) {
  if (operands.size() != 1) {
    WriteText(err, "lfpack verify: give one setup or package: lfpack verify FILE\n");
    return 2;
  }
  return RunVerifyCommand(operands, out, err);
}

std::vector<OptionHelp> ExtractOptionHelp() {
  return {{"--no-verify", "", "extract a setup whose STAGE does not match its STAGE_SHA256, or that has none"}};
}

// Drops the output stream to fit Command::run, since RunSetupCommand takes only the error stream.
int RunSetup(const std::vector<std::string>& operands, std::FILE*, std::FILE* err) {
  return RunSetupCommand(operands, err);
}

int RunCreate(const std::vector<std::string>& operands, std::FILE*, std::FILE* err) {
  return RunCreateCommand(operands, err);
}

// The usage text lists the commands in the order of these rows.
const Command kCommands[] = {
    {"create", "lfpack create OUT.lfpk DIR [options]",
     "Packs every regular file below DIR into the package OUT.lfpk, in byte order of their paths.", CreateOptionHelp,
     RunCreate},
    {"list", "lfpack list FILE",
     "Prints on standard output, for a setup (FILE starts with MZ), its version record, icon images, STAGE "
     "with its SHA-256 against STAGE_SHA256 and its certificate table; then the package's header fields and "
     "one line per entry.",
     nullptr, RunList},
    {"extract", "lfpack extract FILE DIR [--no-verify]",
     "Extracts the package of the setup or package FILE into DIR (created when missing, refused when not "
     "empty) with the stub's own extractor; nothing is written outside DIR, and a failed extraction is "
     "removed.",
     ExtractOptionHelp, RunExtractCommand},
    {"verify", "lfpack verify FILE",
     "Checks the setup or package FILE without running it: STAGE against STAGE_SHA256, a decode of the whole "
     "package, the resource section and version record, a certificate table's form. One line per problem, "
     "then ok or the count of problems; exit 0 only when every check passes.",
     nullptr, RunVerify},
    {"setup", "lfpack setup OUT.exe --stub STUB.exe (--from DIR | --package PKG.lfpk) [options]",
     "Makes the setup OUT.exe from the stub, the payload and the branding given; the version strings not "
     "given stay the stub's own.",
     SetupOptionHelp, RunSetup},
};

// The match is exact, case included. The pointer leads into the static table, so it stays valid
// and is not freed; null means no such command.
const Command* FindCommand(const std::string& name) {
  const auto found =
      std::find_if(std::begin(kCommands), std::end(kCommands), [&](const Command& c) { return name == c.name; });
  return found == std::end(kCommands) ? nullptr : found;
}

// `text` broken at spaces into lines of at most kHelpWidth columns; it starts at column `start`, and every
// line after the first is indented by `indent`.
std::string Wrapped(const std::string& text, size_t start, size_t indent) {
  std::string result;
  size_t column = start;
  for (size_t pos = 0; pos < text.size();) {
    // The last word has no space after it: find gives npos, which min turns into the text's end,
    // and the step past it ends the loop.
    const size_t end = std::min(text.find(' ', pos), text.size());
    const std::string word = text.substr(pos, end - pos);
    // The 1 is the space before the word: at column 95 a word of 4 characters still fits (100),
    // one of 5 starts a new line. A word is never split, so one longer than the line runs past the
    // width.
    if (!result.empty() && column + 1 + word.size() > kHelpWidth) {
      result += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!result.empty()) {
      result += ' ';
      ++column;
    }
    result += word;
    column += word.size();
    pos = end + 1;
  }
  return result;
}

}  // namespace

void PrintUsage(std::FILE* file) {
  std::string text;
  for (const Command& command : kCommands) {
    // Seven spaces match the length of "usage: ", so the commands line up.
    text += std::string(text.empty() ? "usage: " : "       ") + command.usage + "\n";
  }
  text +=
      "       lfpack help [COMMAND]     (or lfpack COMMAND --help) a command's options, ranges and defaults\n"
      "       lfpack --version          lfpack's version and the LZMA SDK release it encodes with\n";
  WriteText(file, text);
}

// Writes nothing when the name is unknown, so the caller can still report the error.
bool PrintCommandHelp(const std::string& name, std::FILE* file) {
  const Command* command = FindCommand(name);
  if (command == nullptr) {
    return false;
  }
  std::string text = std::string("usage: ") + command->usage + "\n\n" + Wrapped(command->summary, 0, 0) + "\n";
  if (command->options != nullptr) {
    text += "\noptions (a value follows its option after a space or an '=': --preset 9 or --preset=9):\n";
    for (const OptionHelp& option : command->options()) {
      const std::string head = "  " + option.name + (option.value.empty() ? "" : " " + option.value);
      text += head;
      // Keeps at least two spaces before the text: a head of 26 characters gets two, one of 27 has
      // its text on the next line. This also keeps the subtraction below from wrapping around.
      if (head.size() + 2 > kHelpTextColumn) {
        text += "\n" + std::string(kHelpTextColumn, ' ');
      } else {
        text += std::string(kHelpTextColumn - head.size(), ' ');
      }
      text += Wrapped(option.text, kHelpTextColumn, kHelpTextColumn) + "\n";
    }
  }
  WriteText(file, text);
  return true;
}

std::string VersionText() {
  return std::string("lfpack (Lumenfold) ") + LFPACK_VERSION + "\nencodes with the LZMA SDK " +
         LFPACK_LZMA_SDK_RELEASE + "\n";
}

int RunCommandLine(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (args.empty()) {
    PrintUsage(err);
    return 2;
  }
  const std::string& word = args[0];
  // `help` with something after it is left for the branch further down.
  if (word == "--help" || word == "-h" || (word == "help" && args.size() == 1)) {
    PrintUsage(out);
    return 0;
  }
  if (word == "--version") {
    WriteText(out, VersionText());
    return 0;
  }
  if (word == "help") {
    if (args.size() == 2 && PrintCommandHelp(args[1], out)) {
      return 0;
    }
    WriteText(err, args.size() == 2 ? "lfpack: no command " + args[1] + "\n" : "lfpack: help takes one command\n");
    PrintUsage(err);
    return 2;
  }
  const Command* command = FindCommand(word);
  if (command == nullptr) {
    // NearestOption searches option entries, so the command names are wrapped as entries without
    // value or text.
    std::vector<OptionHelp> names;
    for (const Command& c : kCommands) {
      names.push_back({c.name, "", ""});
    }
    const std::string nearest = NearestOption(word, names);
    WriteText(err,
              "lfpack: unknown command " + word + (nearest.empty() ? "" : " (did you mean " + nearest + "?)") + "\n");
    PrintUsage(err);
    return 2;
  }
  const std::vector<std::string> operands(args.begin() + 1, args.end());
  // `--help` counts at any position, even beside operands the command would refuse, and is
  // answered before the command starts. `-h` counts only as the first operand; later ones reach
  // the command.
  if (std::find(operands.begin(), operands.end(), "--help") != operands.end() ||
      (!operands.empty() && operands[0] == "-h")) {
    PrintCommandHelp(word, out);
    return 0;
  }
  return command->run(operands, out, err);
}

}  // namespace lfpack
