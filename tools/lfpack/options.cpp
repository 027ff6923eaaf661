/*
 * Turns the arguments of the create and setup commands into CreateOptions and SetupOptions, or
 * into a one-line refusal. SplitOptionArguments first checks each option name against the
 * command's help list and brings `--name=value` into two arguments; a loop then hands one argument
 * and its follower to the Take functions, which answer NotMine, Taken or Bad and say through
 * usedValue whether the loop must skip the follower. The setup command adds two passes after its
 * loop, CheckSetupOptions and then AddVersionStrings, fed by SetupSeen. An option needs both an
 * entry in the help list and a branch in a Take function.
 */
#include "tools/lfpack/options.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "encoding/decimal.h"
#include "encoding/utf8.h"
#include "lzma2/dict_prop.h"
#include "tools/encoder/encoder.h"
#include "tools/platform/paths.h"
#include "tools/platform/terminal.h"

namespace lfpack {

// Counts the leading digits, takes whatever follows as the unit and shifts the number by the
// unit's power of two: "512MiB" is 512 << 20, or 536870912. The unit must match exactly, so
// "512mib" and "512 MiB" are refused, and `bytes` changes only on success.
bool ParseSize(const std::string& text, uint64_t& bytes) {
  constexpr struct {
    const char* suffix;
    unsigned shift;
  } kUnits[] = {{"KiB", 10}, {"MiB", 20}, {"GiB", 30}};
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    ++digits;
  }
  const std::string unit = text.substr(digits);
  unsigned shift = 0;
  bool known = unit.empty();
  for (const auto& u : kUnits) {
    if (unit == u.suffix) {
      shift = u.shift;
      known = true;
    }
  }
  uint64_t number = 0;
  const char* end = text.data() + digits;
  const auto [ptr, ec] = std::from_chars(text.data(), end, number);
  // The shifted limit catches a product beyond 64 bits before the shift drops its high bits: for
  // GiB the number may be at most 2^34 - 1, and without a unit the shift is 0 and the limit
  // UINT64_MAX.
  if (!known || digits == 0 || ec != std::errc() || ptr != end || number == 0 || number > (UINT64_MAX >> shift)) {
    return false;
  }
  bytes = number << shift;
  return true;
}

// The first three parts end at a dot and the fourth at the end of the text. "1.2.3" thus fails on
// its missing third dot, and "1.2.3.4.5" leaves "4.5" as the fourth part, which is no decimal
// number. On failure the parts before the bad one are already written.
bool ParseVersion(const std::string& text, uint16_t (&parts)[4]) {
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t end = i < 3 ? text.find('.', start) : text.size();
    if (end == std::string::npos) {
      return false;
    }
    const std::string part = text.substr(start, end - start);
    uint64_t value = 0;
    if (part.empty() || part.size() > 5 || !ParseDecimal(part, 65535, value)) {
      return false;
    }
    parts[i] = static_cast<uint16_t>(value);
    start = end + 1;
  }
  return true;
}

OptionResult TakePackOption(const std::string& name, const std::string* value, PackOptions& options, bool& usedValue) {
  usedValue = false;
  if (name == "--extreme") {
    options.extreme = true;
    return OptionResult::Taken;
  }
  uint32_t max = 0;
  if (name == "--dict-prop") {
    max = kLzma2MaxDictProp;
  } else if (name == "--preset") {
    max = kMaxPreset;
  } else {
    // NotMine comes before the look at `value`, so a name of another group is passed on even when
    // it stands last.
    return OptionResult::NotMine;
  }
  uint64_t number = 0;
  if (value == nullptr || !ParseDecimal(*value, max, number)) {
    return OptionResult::Bad;
  }
  if (name == "--dict-prop") {
    options.dictProp = static_cast<uint8_t>(number);
  } else {
    options.preset = static_cast<uint32_t>(number);
  }
  usedValue = true;
  return OptionResult::Taken;
}

OptionResult TakeRunOption(const std::string& name, const std::string* value, PackOptions& options, bool& usedValue) {
  usedValue = false;
  if (name == "--quiet") {
    options.quiet = true;
    return OptionResult::Taken;
  }
  if (name == "--memory-limit") {
    // ParseSize leaves its output alone when it refuses the text, so a bad size keeps the earlier
    // limit.
    if (value == nullptr || !ParseSize(*value, options.memoryLimit)) {
      return OptionResult::Bad;
    }
    usedValue = true;
    return OptionResult::Taken;
  }
  if (name != "--threads") {
    return OptionResult::NotMine;
  }
  uint64_t number = 0;
  if (value == nullptr || !ParseDecimal(*value, lfencoder::kMaxThreads, number) || number == 0) {
    return OptionResult::Bad;
  }
  options.threads = static_cast<unsigned>(number);
  usedValue = true;
  return OptionResult::Taken;
}

// Only --memory-limit and --threads can be Bad, since --quiet takes no value; the second return
// therefore serves --threads alone.
std::string RunOptionError(const std::string& name) {
  if (name == "--memory-limit") {
    return "--memory-limit must be a size of at least 1 byte: a number of bytes, or a number followed by "
           "KiB, MiB or GiB (as in 512MiB)";
  }
  return "--threads must be a number from 1 to " + std::to_string(lfencoder::kMaxThreads);
}

std::string PackOptionError(const std::string& name, const std::string& value) {
  if (name == "--extreme") {
    return "--extreme takes no value";
  }
  // Every name but --preset gets the dictionary property's range, so an option with another range
  // needs its own case here.
  const uint32_t max = name == "--preset" ? kMaxPreset : kLzma2MaxDictProp;
  return name + " must be a number from 0 to " + std::to_string(max) + ", not \"" + value + "\"";
}

std::FILE* NoticeOutput(const PackOptions& options, std::FILE* err) { return options.quiet ? nullptr : err; }

// The terminal test looks at the process's standard error, not at `err`, so it counts only when
// both are the same stream.
std::FILE* ProgressOutput(const PackOptions& options, std::FILE* err) {
  return !options.quiet && err == stderr && StandardErrorIsTerminal() ? err : nullptr;
}

namespace {

// The option names of the version record's strings.
struct TextOption {
  const char* name;
  const char16_t* key;
};
// TakeVersionOption and SetupOptionHelp both walk this table, so a new string option is added here
// alone.
constexpr TextOption kTextOptions[] = {{"--product-name", u"ProductName"},
                                       {"--company", u"CompanyName"},
                                       {"--description", u"FileDescription"},
                                       {"--copyright", u"LegalCopyright"}};

// The options that pack (--from for `lfpack setup`) and the ones that run the encoder.
std::vector<OptionHelp> PackAndRunOptionHelp() {
  // The defaults shown come from a fresh PackOptions, so the text follows the struct. An empty
  // second field marks an option without a value, and SplitOptionArguments relies on it to know
  // whether to take the next argument. The dictionary's size in bytes is shifted by 20 to show
  // MiB: 8388608 bytes read as 8.
  const PackOptions defaults;
  return {
      {"--preset", "N",
       "the encoder's level, 0 to " + std::to_string(kMaxPreset) + " (default " + std::to_string(defaults.preset) +
           "), as 7-Zip's -mx"},
      {"--extreme", "", "the level's slowest, tightest search"},
      {"--dict-prop", "N",
       "the dictionary property, 0 to " + std::to_string(kLzma2MaxDictProp) + " (default " +
           std::to_string(defaults.dictProp) + ": a dictionary of " +
           std::to_string(Lzma2Dec_DictSize(defaults.dictProp) >> 20) +
           " MiB); the setup's decoder needs the dictionary's size in memory"},
      {"--threads", "N",
       "encoding threads, 1 to " + std::to_string(lfencoder::kMaxThreads) +
           " (default: one per processor); the bytes are the same for any number"},
      {"--memory-limit", "SIZE",
       "the memory the encoder may take: a number of bytes, or a number followed by KiB, MiB or GiB (512MiB); "
       "fewer threads are used to fit (default: a quarter of the physical memory)"},
      {"--quiet", "", "no progress line, no notices, no closing summary"},
  };
}

std::u16string DottedVersion(const uint16_t (&numbers)[4]) {
  std::u16string dotted;
  for (int i = 0; i < 4; ++i) {
    for (char c : (i == 0 ? "" : ".") + std::to_string(numbers[i])) {
      dotted += static_cast<char16_t>(c);
    }
  }
  return dotted;
}

}  // namespace

std::vector<OptionHelp> CreateOptionHelp() { return PackAndRunOptionHelp(); }

std::vector<OptionHelp> SetupOptionHelp() {
  std::vector<OptionHelp> options = {
      {"--stub", "STUB.exe", "the prebuilt stub the setup is made from: LumenfoldSetup.exe of the kit (required)"},
      {"--from", "DIR", "packs the payload from DIR, which holds setupui.exe at its top level"},
      {"--package", "PKG.lfpk", "embeds a package made by lfpack create instead (one of --from and --package)"},
  };
  // The options that shape the package apply only when packing from a folder, which
  // CheckSetupOptions enforces; the three that run the encoder are accepted with --package too and
  // get no such prefix.
  for (OptionHelp& option : PackAndRunOptionHelp()) {
    if (option.name != "--threads" && option.name != "--memory-limit" && option.name != "--quiet") {
      option.text = "with --from: " + option.text;
    }
    options.push_back(std::move(option));
  }
  options.insert(
      options.end(),
      {
          {"--icon", "FILE.ico", "the setup's icon (default: the stub's)"},
          {"--version", "A.B.C.D",
           "the file and product version numbers, each at most 65535, and the strings FileVersion and "
           "ProductVersion (default: the stub's)"},
          {"--product-version", "TEXT", "the string ProductVersion (default: --version's numbers, else the stub's)"},
      });
  for (const TextOption& text : kTextOptions) {
    std::string key;
    for (const char16_t* c = text.key; *c != 0; ++c) {
      key += static_cast<char>(*c);
    }
    options.push_back({text.name, "TEXT", "the string " + key + " (default: the stub's)"});
  }
  options.insert(
      options.end(),
      {
          {"--original-filename", "NAME", "the strings OriginalFilename and InternalName (default: the stub's)"},
          {"--sign-command", "TEMPLATE",
           "signs the setup by running TEMPLATE, a command line with {file} (the file to sign) or {out} (where "
           "the command writes the signed copy)"},
          {"--sign-payload", "", "with --sign-command and --from: signs the payload's executables first"},
          {"--sign-timeout", "SECONDS",
           "ends a signing run after SECONDS, 1 to " + std::to_string(kMaxSignTimeout) + " (default " +
               std::to_string(kDefaultSignTimeout) + ")"},
      });
  return options;
}

namespace {

// Levenshtein distance, kept in one row: before step i, row[j] is the cost of turning the first i
// - 1 characters of `a` into the first j of `b`. Insertion, deletion and replacement each cost 1,
// so "--prest" is 1 from "--preset".
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (size_t i = 1; i <= a.size(); ++i) {
    // The value up and to the left is overwritten one step before it is needed, so it is carried
    // along in `diagonal`.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string NearestOption(const std::string& name, const std::vector<OptionHelp>& known) {
  std::string nearest;
  // Starting at 3 lets only distances up to 2 win, and the strict comparison keeps the first
  // listed of equally near names.
  size_t best = 3;
  for (const OptionHelp& option : known) {
    const size_t distance = EditDistance(name, option.name);
    if (distance < best) {
      best = distance;
      nearest = option.name;
    }
  }
  return nearest;
}

bool SplitOptionArguments(const std::vector<std::string>& args, size_t first, const std::vector<OptionHelp>& known,
                          const std::string& command, std::vector<std::string>& out, std::string& error) {
  // `out` must not be the vector `args` itself, which is still read below. The minimum keeps the
  // copy in range when fewer operands than `first` are given.
  out.assign(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(std::min(first, args.size())));
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only an argument that starts with two dashes is split, at its first '=':
    // "--sign-command=a=b" gives the value "a=b", and "--icon=" gives an empty one.
    const size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, equals);
    const auto option = std::find_if(known.begin(), known.end(), [&](const OptionHelp& o) { return o.name == name; });
    if (option == known.end()) {
      // A word without a leading dash is a stray operand, for instance the second half of a path
      // with an unquoted space, so no nearest option is offered.
      if (a.empty() || a[0] != '-') {
        error = "unexpected argument \"" + a + "\" where an option belongs";
        return false;
      }
      const std::string nearest = NearestOption(name, known);
      error =
          "unknown option " + name +
          (nearest.empty() ? "; lfpack help " + command + " lists the options" : " (did you mean " + nearest + "?)");
      return false;
    }
    if (option->value.empty()) {
      if (equals != std::string::npos) {
        error = "option " + name + " takes no value";
        return false;
      }
      out.push_back(a);
    } else if (equals != std::string::npos) {
      out.push_back(name);
      out.push_back(a.substr(equals + 1));
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, even when it begins with dashes, and
      // skipped here so that it is not read as an option.
      out.push_back(a);
      out.push_back(args[++i]);
    } else {
      error = "option " + name + " lacks its value: " + name + " " + option->value + " (or " + name + "=" +
              option->value + ")";
      return false;
    }
  }
  return true;
}

bool ParseCreateArguments(const std::vector<std::string>& given, CreateOptions& o, std::string& error) {
  if (given.size() < 2) {
    error = "give the package to write and the folder to pack: lfpack create OUT.lfpk DIR [options]";
    return false;
  }
  std::vector<std::string> args;
  // The call copies the two operands, so `args` holds at least two elements afterwards and args[0]
  // and args[1] exist.
  if (!SplitOptionArguments(given, 2, CreateOptionHelp(), "create", args, error)) {
    return false;
  }
  for (size_t i = 2; i < args.size(); ++i) {
    bool usedValue = false;
    // The value is only a look ahead; the index moves over it when the option reports usedValue.
    const std::string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
    const OptionResult run = TakeRunOption(args[i], value, o.pack, usedValue);
    if (run == OptionResult::Bad) {
      error = RunOptionError(args[i]);
      return false;
    }
    // A run option that was Taken skips this test. NotMine from both groups ends here too, though
    // SplitOptionArguments has already refused names outside the help list.
    if (run != OptionResult::Taken && TakePackOption(args[i], value, o.pack, usedValue) != OptionResult::Taken) {
      error = PackOptionError(args[i], value == nullptr ? "" : *value);
      return false;
    }
    i += usedValue ? 1 : 0;
  }
  o.out = PathFromUtf8(args[0]);
  o.dir = PathFromUtf8(args[1]);
  return true;
}

namespace {

// What the options of `lfpack setup` seen so far leave for the checks after the last one
// (CheckSetupOptions) and for the version strings that --version fills (AddVersionStrings).
struct SetupSeen {
  bool version = false;               // --version
  bool productVersion = false;        // --product-version
  std::u16string productVersionText;  // its text
  bool signTimeout = false;           // --sign-timeout
};

// The refusal of an option that takes a value, last without one. SplitOptionArguments refuses such a
// command line first; the pieces below check it anyway rather than rely on that.
OptionResult LacksValue(const std::string& name, std::string& error) {
  error = "option " + name + " is unknown or lacks its value";
  return OptionResult::Bad;
}

// --stub, --from, --package and --icon: the files and the folder the setup is made from, each turned into
// a path here, once.
OptionResult TakeFileOption(const std::string& name, const std::string* value, SetupOptions& o, bool& usedValue,
                            std::string& error) {
  usedValue = false;
  // Null means the name belongs to another group. A repeated option overwrites the earlier path,
  // and an empty value for --stub, --from or --package counts as not given in CheckSetupOptions.
  std::filesystem::path* field = name == "--stub"      ? &o.stub
                                 : name == "--from"    ? &o.from
                                 : name == "--package" ? &o.package
                                 : name == "--icon"    ? &o.icon
                                                       : nullptr;
  if (field == nullptr) {
    return OptionResult::NotMine;
  }
  if (value == nullptr) {
    return LacksValue(name, error);
  }
  *field = PathFromUtf8(*value);
  usedValue = true;
  return OptionResult::Taken;
}

// --version A.B.C.D and the strings of the version record: --product-version, the strings of kTextOptions
// and --original-filename (OriginalFilename and InternalName), each valid UTF-8 and kept as UTF-16 in the
// order given; --product-version is held back for AddVersionStrings.
OptionResult TakeVersionOption(const std::string& name, const std::string* value, VersionChanges& version,
                               SetupSeen& seen, bool& usedValue, std::string& error) {
  usedValue = false;
  const TextOption* text = nullptr;
  for (const TextOption& t : kTextOptions) {
    text = name == t.name ? &t : text;
  }
  const bool isString = text != nullptr || name == "--product-version" || name == "--original-filename";
  if (!isString && name != "--version") {
    return OptionResult::NotMine;
  }
  if (value == nullptr) {
    return LacksValue(name, error);
  }
  usedValue = true;
  if (!isString) {
    // The numbers go in at once but their strings wait for AddVersionStrings, so with --version
    // given twice only the last numbers make strings.
    if (!ParseVersion(*value, version.numbers)) {
      error = "--version must be four numbers of at most 65535 (A.B.C.D), not \"" + *value + "\"";
      return OptionResult::Bad;
    }
    version.setNumbers = true;
    seen.version = true;
    return OptionResult::Taken;
  }
  std::u16string units;
  if (!Utf8ToUtf16Strict(*value, units)) {
    error = "the value of " + name + " is not valid UTF-8";
    return OptionResult::Bad;
  }
  if (text != nullptr) {
    // A repeated option appends a second entry with the same key; the order on the command line is
    // kept.
    version.strings.emplace_back(text->key, units);
  } else if (name == "--original-filename") {
    version.strings.emplace_back(u"OriginalFilename", units);
    version.strings.emplace_back(u"InternalName", units);
  } else {
    // Held back because --version may still follow, and its numbers must not replace this text.
    seen.productVersion = true;
    seen.productVersionText = units;
  }
  return OptionResult::Taken;
}

// --sign-command TEMPLATE (ParseSignTemplate), --sign-payload and --sign-timeout SECONDS.
OptionResult TakeSigningOption(const std::string& name, const std::string* value, SetupOptions& o, SetupSeen& seen,
                               bool& usedValue, std::string& error) {
  usedValue = false;
  if (name == "--sign-payload") {
    o.signPayload = true;
    return OptionResult::Taken;
  }
  if (name != "--sign-command" && name != "--sign-timeout") {
    return OptionResult::NotMine;
  }
  if (value == nullptr) {
    return LacksValue(name, error);
  }
  usedValue = true;
  if (name == "--sign-command") {
    return ParseSignTemplate(*value, o.sign, error) ? OptionResult::Taken : OptionResult::Bad;
  }
  uint64_t seconds = 0;
  if (!ParseDecimal(*value, kMaxSignTimeout, seconds) || seconds == 0) {
    error = "--sign-timeout must be a number of seconds from 1 to " + std::to_string(kMaxSignTimeout);
    return OptionResult::Bad;
  }
  o.signTimeout = static_cast<uint32_t>(seconds);
  // Noted apart from the number, since a given value equal to the default would look like none at
  // all.
  seen.signTimeout = true;
  return OptionResult::Taken;
}

// The encoder's options: those that run it (TakeRunOption) and those that pack with --from
// (TakePackOption, noted in packOptionGiven).
OptionResult TakeEncoderOption(const std::string& name, const std::string* value, SetupOptions& o, bool& usedValue,
                               std::string& error) {
  // Run options are asked first and leave packOptionGiven alone, so --threads is accepted beside
  // --package while --preset is refused there.
  const OptionResult run = TakeRunOption(name, value, o.pack, usedValue);
  if (run == OptionResult::Bad) {
    error = RunOptionError(name);
  }
  if (run != OptionResult::NotMine) {
    return run;
  }
  const OptionResult pack = TakePackOption(name, value, o.pack, usedValue);
  // The null test comes first because PackOptionError below needs the text of the value.
  if (pack == OptionResult::Bad && value == nullptr) {
    return LacksValue(name, error);
  }
  if (pack == OptionResult::Bad) {
    error = PackOptionError(name, *value);
  }
  o.packOptionGiven = o.packOptionGiven || pack == OptionResult::Taken;
  return pack;
}

// One option (`name`, with the argument after it in `value`, nullptr at the end) into `o`, by the group
// it belongs to; `usedValue` tells whether it took `value`. False with the refusal in `error`.
bool TakeSetupOption(const std::string& name, const std::string* value, SetupOptions& o, SetupSeen& seen,
                     bool& usedValue, std::string& error) {
  // The groups share no name, so their order does not decide which one takes an option. Each call
  // resets usedValue, which leaves the answer of the last group asked.
  OptionResult result = TakeFileOption(name, value, o, usedValue, error);
  if (result == OptionResult::NotMine) {
    result = TakeVersionOption(name, value, o.version, seen, usedValue, error);
  }
  if (result == OptionResult::NotMine) {
    result = TakeSigningOption(name, value, o, seen, usedValue, error);
  }
  if (result == OptionResult::NotMine) {
    result = TakeEncoderOption(name, value, o, usedValue, error);
  }
  if (result == OptionResult::NotMine) {
    error = value == nullptr ? "option " + name + " is unknown or lacks its value" : "unknown option " + name;
  }
  return result == OptionResult::Taken;
}

// What the options say together: the stub and exactly one payload are given, and the options that
// apply only beside another are given with it.
bool CheckSetupOptions(const SetupOptions& o, const SetupSeen& seen, std::string& error) {
  if (o.stub.empty()) {
    error = "--stub STUB.exe is required";
    return false;
  }
  // The two empty() results are equal when both paths are given and when neither is.
  if (o.from.empty() == o.package.empty()) {
    error = "give exactly one of --from DIR and --package PKG.lfpk";
    return false;
  }
  if (o.packOptionGiven && o.from.empty()) {
    error = "--dict-prop, --preset and --extreme apply only with --from";
    return false;
  }
  if (o.signPayload && (o.from.empty() || o.sign.arguments.empty())) {
    error = "--sign-payload needs --from DIR and --sign-command TEMPLATE";
    return false;
  }
  if (seen.signTimeout && o.sign.arguments.empty()) {
    error = "--sign-timeout applies only with --sign-command";
    return false;
  }
  return true;
}

// --version fills the version strings too: FileVersion always, ProductVersion unless --product-version
// gives its text, which comes after the strings of the other options.
void AddVersionStrings(const SetupSeen& seen, VersionChanges& version) {
  if (seen.version) {
    version.strings.emplace_back(u"FileVersion", DottedVersion(version.numbers));
    if (!seen.productVersion) {
      version.strings.emplace_back(u"ProductVersion", DottedVersion(version.numbers));
    }
  }
  if (seen.productVersion) {
    version.strings.emplace_back(u"ProductVersion", seen.productVersionText);
  }
}

}  // namespace

bool ParseSetupArguments(const std::vector<std::string>& given, SetupOptions& o, std::string& error) {
  // The order of the tests matters: the first character is read only once the argument is known
  // not to be empty. A leading dash is taken to mean that the output file was left out.
  if (given.empty() || given[0].empty() || given[0][0] == '-') {
    error = "the first argument must be the output file";
    return false;
  }
  std::vector<std::string> args;
  if (!SplitOptionArguments(given, 1, SetupOptionHelp(), "setup", args, error)) {
    return false;
  }
  o.out = PathFromUtf8(args[0]);
  SetupSeen seen;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
    bool usedValue = false;
    if (!TakeSetupOption(args[i], value, o, seen, usedValue, error)) {
      return false;
    }
    i += usedValue ? 1 : 0;
  }
  if (!CheckSetupOptions(o, seen, error)) {
    return false;
  }
  // Runs once after the loop, when the final numbers and the presence of --product-version are
  // known.
  AddVersionStrings(seen, o.version);
  return true;
}

}  // namespace lfpack
