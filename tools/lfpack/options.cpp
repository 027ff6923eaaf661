#include "tools/lfpack/options.h"

#include <charconv>
#include <system_error>

#include "encoding/utf8.h"
#include "lzma2/dict_prop.h"
#include "tools/platform/terminal.h"
#include "tools/encoder/encoder.h"

namespace lfpack {

bool ParseNumber(const std::string& text, uint32_t max, uint32_t& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty() && value <= max;
}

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
  if (!known || digits == 0 || ec != std::errc() || ptr != end || number == 0 || number > (UINT64_MAX >> shift)) {
    return false;
  }
  bytes = number << shift;
  return true;
}

bool ParseVersion(const std::string& text, uint16_t (&parts)[4]) {
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t end = i < 3 ? text.find('.', start) : text.size();
    if (end == std::string::npos) {
      return false;
    }
    const std::string part = text.substr(start, end - start);
    uint32_t value = 0;
    if (part.empty() || part.size() > 5 || !ParseNumber(part, 65535, value)) {
      return false;
    }
    parts[i] = static_cast<uint16_t>(value);
    start = end + 1;
  }
  return true;
}

OptionResult TakePackOption(const std::string& name, const std::string* value, PackOptions& options,
                            bool& usedValue) {
  usedValue = false;
  if (name == "--extreme") {
    options.extreme = true;
    return OptionResult::Taken;
  }
  uint32_t max = 0;
  if (name == "--dict-prop") {
    max = kLzma2MaxDictProp;
  } else if (name == "--preset") {
    max = 9;
  } else {
    return OptionResult::NotMine;
  }
  uint32_t number = 0;
  if (value == nullptr || !ParseNumber(*value, max, number)) {
    return OptionResult::Bad;
  }
  if (name == "--dict-prop") {
    options.dictProp = static_cast<uint8_t>(number);
  } else {
    options.preset = number;
  }
  usedValue = true;
  return OptionResult::Taken;
}

OptionResult TakeRunOption(const std::string& name, const std::string* value, PackOptions& options,
                           bool& usedValue) {
  usedValue = false;
  if (name == "--quiet") {
    options.quiet = true;
    return OptionResult::Taken;
  }
  if (name == "--memory-limit") {
    if (value == nullptr || !ParseSize(*value, options.memoryLimit)) {
      return OptionResult::Bad;
    }
    usedValue = true;
    return OptionResult::Taken;
  }
  if (name != "--threads") {
    return OptionResult::NotMine;
  }
  uint32_t number = 0;
  if (value == nullptr || !ParseNumber(*value, lfencoder::kMaxThreads, number) || number == 0) {
    return OptionResult::Bad;
  }
  options.threads = number;
  usedValue = true;
  return OptionResult::Taken;
}

std::string RunOptionError(const std::string& name) {
  if (name == "--memory-limit") {
    return "--memory-limit must be a size of at least 1 byte: a number of bytes, or a number followed by "
           "KiB, MiB or GiB (as in 512MiB)";
  }
  return "--threads must be a number from 1 to " + std::to_string(lfencoder::kMaxThreads);
}

std::FILE* NoticeOutput(const PackOptions& options, std::FILE* err) { return options.quiet ? nullptr : err; }

std::FILE* ProgressOutput(const PackOptions& options, std::FILE* err) {
  return !options.quiet && err == stderr && StandardErrorIsTerminal() ? err : nullptr;
}

namespace {

// The option names of the version record's strings.
struct TextOption {
  const char* name;
  const char16_t* key;
};
constexpr TextOption kTextOptions[] = {{"--product-name", u"ProductName"},
                                       {"--company", u"CompanyName"},
                                       {"--description", u"FileDescription"},
                                       {"--copyright", u"LegalCopyright"}};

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

bool ParseSetupArguments(const std::vector<std::string>& args, SetupOptions& o, std::string& error) {
  if (args.empty() || args[0].empty() || args[0][0] == '-') {
    error = "the first argument must be the output file";
    return false;
  }
  o.out = args[0];
  bool versionGiven = false;
  std::u16string productVersion;
  bool productVersionGiven = false;
  bool signTimeoutGiven = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::string* next = i + 1 < args.size() ? &args[i + 1] : nullptr;
    if (a == "--sign-payload") {
      o.signPayload = true;
      continue;
    }
    bool usedValue = false;
    const OptionResult run = TakeRunOption(a, next, o.pack, usedValue);
    if (run == OptionResult::Taken) {
      i += usedValue ? 1 : 0;
      continue;
    }
    if (run == OptionResult::Bad) {
      error = RunOptionError(a);
      return false;
    }
    const OptionResult pack = TakePackOption(a, next, o.pack, usedValue);
    if (pack == OptionResult::Taken) {
      o.packOptionGiven = true;
      i += usedValue ? 1 : 0;
      continue;
    }
    if (next == nullptr) {
      error = "option " + a + " is unknown or lacks its value";
      return false;
    }
    const std::string& v = *next;
    ++i;
    if (pack == OptionResult::Bad) {
      error = "bad option " + a + " " + v;
      return false;
    }
    const TextOption* text = nullptr;
    for (const TextOption& t : kTextOptions) {
      text = a == t.name ? &t : text;
    }
    if (a == "--stub") {
      o.stub = v;
    } else if (a == "--from") {
      o.from = v;
    } else if (a == "--package") {
      o.package = v;
    } else if (a == "--icon") {
      o.icon = v;
    } else if (a == "--sign-command") {
      if (!ParseSignTemplate(v, o.sign, error)) {
        return false;
      }
    } else if (a == "--sign-timeout") {
      if (!ParseNumber(v, kMaxSignTimeout, o.signTimeout) || o.signTimeout == 0) {
        error = "--sign-timeout must be a number of seconds from 1 to " + std::to_string(kMaxSignTimeout);
        return false;
      }
      signTimeoutGiven = true;
    } else if (a == "--version") {
      if (!ParseVersion(v, o.version.numbers)) {
        error = "--version must be four numbers of at most 65535 (A.B.C.D), not \"" + v + "\"";
        return false;
      }
      o.version.setNumbers = true;
      versionGiven = true;
    } else if (a == "--product-version" || text != nullptr) {
      std::u16string value;
      if (!Utf8ToUtf16Strict(v, value)) {
        error = "the value of " + a + " is not valid UTF-8";
        return false;
      }
      if (text != nullptr) {
        o.version.strings.emplace_back(text->key, value);
      } else {
        productVersion = value;
        productVersionGiven = true;
      }
    } else {
      error = "bad option " + a + " " + v;
      return false;
    }
  }
  if (o.stub.empty()) {
    error = "--stub STUB.exe is required";
    return false;
  }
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
  if (signTimeoutGiven && o.sign.arguments.empty()) {
    error = "--sign-timeout applies only with --sign-command";
    return false;
  }
  // --version fills the version strings too (FileVersion always, ProductVersion unless given as text).
  if (versionGiven) {
    o.version.strings.emplace_back(u"FileVersion", DottedVersion(o.version.numbers));
    if (!productVersionGiven) {
      o.version.strings.emplace_back(u"ProductVersion", DottedVersion(o.version.numbers));
    }
  }
  if (productVersionGiven) {
    o.version.strings.emplace_back(u"ProductVersion", productVersion);
  }
  return true;
}

}  // namespace lfpack
