#include "tools/package_writer/entry_names.h"

#include <algorithm>
#include <unordered_map>

#include "encoding/utf8.h"
#include "package/index.h"
#include "tools/package_writer/upper_case_table.h"
#include "tools/platform/escaped_text.h"

namespace lfpack {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The characters Windows refuses in a file name, besides the separators and control characters.
bool IsForbiddenCharacter(char c) {
  return c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*' ||
         static_cast<unsigned char>(c) < 0x20;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when an ordinary Windows path that ends in `component` opens a device, not a file: the part
// before the first dot, without the spaces at its end, is CON, PRN, AUX or NUL, or COM or LPT followed
// by a digit 1 to 9 or one of the superscripts ¹ ² ³ (which Windows counts as 1 to 3), in any letter case.
bool IsDeviceName(const std::string& component) {
  std::string stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') {
    stem.pop_back();
  }
  if (stem.size() < 3 || stem.size() > 5) {
    return false;
  }
  std::string word = stem.substr(0, 3);
  std::transform(word.begin(), word.end(), word.begin(), AsciiUpper);
  const std::string number = stem.substr(3);
  if (number.empty()) {
    return word == "CON" || word == "PRN" || word == "AUX" || word == "NUL";
  }
  const bool digit = number.size() == 1 && number[0] >= '1' && number[0] <= '9';
  const bool superscript = number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
  return (word == "COM" || word == "LPT") && (digit || superscript);
}

// The reason a component cannot be a Windows file name, or nullptr.
const char* ComponentProblem(const std::string& component) {
  if (std::any_of(component.begin(), component.end(), IsForbiddenCharacter)) {
    return "holds a character Windows does not allow in a name (< > : \" | ? * or a control character)";
  }
  if (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
    return "has a name ending in a dot or a space, which Windows drops";
  }
  if (IsDeviceName(component)) {
    return "is one Windows opens as a device (CON, PRN, AUX, NUL, COM or LPT with 1 to 9, \xC2\xB9, \xC2\xB2 or "
           "\xC2\xB3; also with spaces before the extension)";
  }
  return nullptr;
}

std::u16string Fold(const std::u16string& text) {
  std::u16string folded = text;
  for (char16_t& unit : folded) {
    unit = UpperCaseUnit(unit);
  }
  return folded;
}

// What a path or a folder on its way was first seen as.
struct Seen {
  std::string entry;  // the entry path that brought it
  std::string spelling;
  bool isFile = false;
};

}  // namespace

char16_t UpperCaseUnit(char16_t unit) {
  const UpperCasePair* end = kUpperCaseTable + kUpperCaseTableSize;
  const UpperCasePair* found =
      std::lower_bound(kUpperCaseTable, end, unit, [](const UpperCasePair& pair, char16_t u) { return pair.unit < u; });
  return found != end && found->unit == unit ? static_cast<char16_t>(found->upper) : unit;
}

bool SameNameOnWindows(const std::string& name, const std::u16string& wanted) {
  std::u16string text;
  return Utf8ToUtf16Strict(name, text) && Fold(text) == Fold(wanted);
}

bool CheckEntryNames(const std::vector<std::string>& paths, std::string& error) {
  std::unordered_map<std::u16string, Seen> seen;
  seen.reserve(paths.size() * 2);
  for (const std::string& path : paths) {
    if (!IsValidEntryPath(path.data(), path.size())) {
      error = "path not allowed in a package: " + ShownPath(path);
      return false;
    }
    std::u16string wide;
    if (!Utf8ToUtf16Strict(path, wide)) {
      error = "a name is not valid UTF-8: " + ShownPath(path);
      return false;
    }
    // Every folder on the way, then the path itself, with '/' between components.
    std::string spelling;
    std::u16string key;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = start;
      while (end < path.size() && !IsSeparator(path[end])) {
        ++end;
      }
      const std::string component = path.substr(start, end - start);
      if (const char* problem = ComponentProblem(component)) {
        error = std::string("a name ") + problem + ": " + ShownPath(path);
        return false;
      }
      std::u16string wideComponent;
      Utf8ToUtf16Strict(component, wideComponent);
      spelling += (spelling.empty() ? "" : "/") + component;
      key += (key.empty() ? u"" : u"/") + Fold(wideComponent);
      const bool isFile = end == path.size();
      const auto [it, added] = seen.emplace(key, Seen{path, spelling, isFile});
      if (!added) {
        const Seen& other = it->second;
        if (isFile != other.isFile) {
          error =
              "a name is both a file and a folder on Windows: " + ShownPath(other.entry) + " and " + ShownPath(path);
          return false;
        }
        if (other.entry == path) {
          error = "the same path twice: " + ShownPath(path);
          return false;
        }
        if (isFile || other.spelling != spelling) {
          error = "two names are one on Windows, where letter case does not count: " + ShownPath(other.entry) +
                  " and " + ShownPath(path);
          return false;
        }
      }
      start = end + 1;
    }
  }
  return true;
}

}  // namespace lfpack
