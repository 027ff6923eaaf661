// The names a package may carry so that the Windows stub extracts every entry as a file of its own:
// Windows' rules for file names and its case-insensitive comparison, on top of the stub's path rules.
#pragma once

#include <string>
#include <vector>

namespace lfpack {

// A UTF-16 unit as Windows compares file names: its simple upper case in the Basic Multilingual Plane
// (Unicode's, from tools/package_writer/upper_case_table.cpp); surrogates and units without one unchanged.
char16_t UpperCaseUnit(char16_t unit);

// Judges the entry paths (UTF-8 bytes; '/' and '\' separate components, as the stub reads them) of a
// package. Refuses, with one line naming the offending path or pair of paths: a path the stub's rules
// refuse, a path that is not valid UTF-8, a component holding one of < > : " | ? * or a control
// character or ending in a dot or a space, a component an ordinary Windows path opens as a device (the
// stub's device names also with spaces before the extension, and COM and LPT with ¹ ² ³), and two paths
// (or folders on their way) that are one name on Windows: equal once every unit is upper-cased, and the
// same path twice.
bool CheckEntryNames(const std::vector<std::string>& paths, std::string& error);

// True when the UTF-8 `name` is `wanted` under Windows' comparison (a false for text that is not UTF-8).
bool SameNameOnWindows(const std::string& name, const std::u16string& wanted);

}  // namespace lfpack
