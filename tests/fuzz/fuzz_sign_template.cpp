// The signing command's template splitter on arbitrary text, and against the stub's own quoting.
//
// The whole input as a template: a refusal says why; an accepted template names a program with no
// placeholder and holds {file} or {out} after it, and quoting its arguments again gives the same
// arguments back.
//
// The input cut at its zero bytes as an argument list, the program first: each argument quoted as the
// stub quotes the setup UI's arguments (platform/quote_argument.h), joined by spaces and split again, is
// the same list. The program is read by the program-name rule (up to its closing quote, backslashes as
// they are), so a program name with a double quote or ending in a backslash is not one that quoting can
// carry: those are left out of it, and "{file}" is added as the last argument so that the template is one
// lfpack takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "encoding/utf8.h"
#include "fsutil/text.h"
#include "platform/quote_argument.h"
#include "tools/signing/sign_command.h"

namespace {

bool HasPlaceholder(const std::string& text) {
  return text.find(lfpack::kFilePlaceholder) != std::string::npos ||
         text.find(lfpack::kOutPlaceholder) != std::string::npos;
}

// The arguments quoted and joined by single spaces, as UTF-8; false when one is not UTF-8.
bool QuotedLine(const std::vector<std::string>& arguments, std::string& line) {
  std::wstring wide;
  for (const std::string& argument : arguments) {
    std::u16string units;
    if (!Utf8ToUtf16Strict(argument, units)) {
      return false;
    }
    if (!wide.empty()) {
      wide.push_back(L' ');
    }
    AppendQuotedArgument(wide, std::wstring(units.begin(), units.end()));
  }
  line = WideToUtf8(wide);
  return true;
}

// A program name that the quoting carries through the program-name rule.
bool QuotableProgram(const std::string& program) {
  return !program.empty() && program.find('"') == std::string::npos && program.back() != '\\';
}

// Splits `line` again and checks it gives `arguments`.
void ExpectSplitsTo(const std::string& line, const std::vector<std::string>& arguments) {
  lfpack::SignTemplate parsed;
  std::string error;
  if (!lfpack::ParseSignTemplate(line, parsed, error) || parsed.arguments != arguments) {
    std::abort();
  }
  bool usesOut = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    usesOut = usesOut || arguments[i].find(lfpack::kOutPlaceholder) != std::string::npos;
  }
  if (parsed.usesOut != usesOut) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  lfpack::SignTemplate parsed;
  std::string error;
  if (!lfpack::ParseSignTemplate(text, parsed, error)) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
  } else {
    if (parsed.arguments.size() < 2 || parsed.arguments[0].empty() || HasPlaceholder(parsed.arguments[0])) {
      std::abort();
    }
    bool placeholder = false;
    for (size_t i = 1; i < parsed.arguments.size(); ++i) {
      placeholder = placeholder || HasPlaceholder(parsed.arguments[i]);
    }
    if (!placeholder) std::abort();
    std::string line;
    if (!QuotedLine(parsed.arguments, line)) std::abort();  // what was split from UTF-8 is UTF-8
    if (QuotableProgram(parsed.arguments[0])) {
      ExpectSplitsTo(line, parsed.arguments);
    }
  }

  std::vector<std::string> arguments;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      arguments.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string& program = arguments[0];
  std::string kept;
  for (const char c : program) {
    if (c != '"') kept += c;
  }
  while (!kept.empty() && kept.back() == '\\') kept.pop_back();
  program = kept.empty() || HasPlaceholder(kept) ? "signer" : kept;
  arguments.push_back(lfpack::kFilePlaceholder);
  std::string line;
  if (!QuotedLine(arguments, line)) {
    return 0;  // not UTF-8: refused above, as lfpack refuses it
  }
  ExpectSplitsTo(line, arguments);
  return 0;
}
