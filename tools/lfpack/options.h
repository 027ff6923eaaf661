// The command-line options of lfpack: the encoder's options shared by both commands that pack, the
// numbers they take, and the whole option sets of `lfpack create` and `lfpack setup`. The files and
// folders given are turned into paths once, when the command line is read (PathFromUtf8,
// tools/platform/paths.h); messages show them as given (Utf8FromPath gives back the very text: a path
// holds the argument's bytes on POSIX, and on Windows its UTF-16 form of an argument that tool_main.h
// already found to be valid Unicode text).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tools/package_writer/pack_options.h"
#include "tools/setup_builder/setup_options.h"
#include "tools/setup_builder/version_record.h"
#include "tools/signing/sign_command.h"

namespace lfpack {

// A size in bytes: a decimal number of at least 1, alone (bytes) or followed by KiB, MiB or GiB (1024,
// 1024^2, 1024^3 bytes), without a space, at most UINT64_MAX bytes.
bool ParseSize(const std::string& text, uint64_t& bytes);

// "A.B.C.D", four decimal numbers of at most 65535.
bool ParseVersion(const std::string& text, uint16_t (&parts)[4]);

enum class OptionResult { NotMine, Taken, Bad };

// `--dict-prop N`, `--preset N` and `--extreme`, as `lfpack create` and `lfpack setup --from` take them.
// `value` is the argument after `name` (nullptr when there is none); `usedValue` tells whether the option
// took it. Bad: the option is ours but its value is missing or out of range.
OptionResult TakePackOption(const std::string& name, const std::string* value, PackOptions& options, bool& usedValue);

// `--threads N` (1 to lfencoder::kMaxThreads), `--memory-limit SIZE` (ParseSize) and `--quiet`, as both
// commands that encode take them; the same contract as TakePackOption. They do not change the package's
// bytes.
OptionResult TakeRunOption(const std::string& name, const std::string* value, PackOptions& options, bool& usedValue);

// The one-line command-line error for a run option `name` that TakeRunOption found Bad, with the range
// it takes.
std::string RunOptionError(const std::string& name);

// The one-line command-line error for a pack option `name` that TakePackOption found Bad with `value`,
// with the range it takes.
std::string PackOptionError(const std::string& name, const std::string& value);

// One option of a command as its help shows it: its name, its value's placeholder (empty: the option
// takes no value) and what it does, with its range and default.
struct OptionHelp {
  std::string name;
  std::string value;
  std::string text;
};

// The options of `lfpack create` and of `lfpack setup`, in the order their help shows them.
std::vector<OptionHelp> CreateOptionHelp();
std::vector<OptionHelp> SetupOptionHelp();

// The command's arguments with each `--name=value` of an option that takes a value split in two
// (`--name`, `value`), the form the parsers read. Arguments before `first` are operands and stay as they
// are; so does the value after an option that takes one. False with a one-line `error` for an argument in
// an option's place that is none of `known` (naming the nearest known option when it is close, else
// where the options of `command` are listed), a value
// given with '=' to an option that takes none, and an option that lacks its value at the end.
bool SplitOptionArguments(const std::vector<std::string>& args, size_t first, const std::vector<OptionHelp>& known,
                          const std::string& command, std::vector<std::string>& out, std::string& error);

// The known option nearest to `name` by edit distance when it is at most 2 (a slip of the keys), else
// empty.
std::string NearestOption(const std::string& name, const std::vector<OptionHelp>& known);

// Where a command that writes to `err` tells about a lowered thread count: `err` unless --quiet.
std::FILE* NoticeOutput(const PackOptions& options, std::FILE* err);

// Where the progress line of a command that writes to `err` goes: `err` when it is the process's standard
// error, that is a terminal and --quiet was not given; else nowhere.
std::FILE* ProgressOutput(const PackOptions& options, std::FILE* err);

struct CreateOptions {
  std::filesystem::path out;  // OUT.lfpk, the package to write
  std::filesystem::path dir;  // DIR, the folder to pack
  PackOptions pack;
};

// The arguments of `lfpack create` after the command word: OUT.lfpk and DIR, then the options. False with
// a one-line `error` for a command-line error (the first one when there are fewer than two arguments:
// what the command needs).
bool ParseCreateArguments(const std::vector<std::string>& args, CreateOptions& options, std::string& error);

// The arguments of `lfpack setup` after the command word: OUT.exe first, then the options. False with a
// one-line `error` for a command-line error.
bool ParseSetupArguments(const std::vector<std::string>& args, SetupOptions& options, std::string& error);

}  // namespace lfpack
