// The tools' one conversion between their UTF-8 text (arguments, entry names, messages) and the system's
// forms of it: std::filesystem paths in both builds, and the UTF-16 text of the Windows calls. Both builds
// compile it (tools/platform/paths.cpp).
//
// Strict or lenient by what a changed character would do:
// - text that names a file, a program or an argument is converted strictly: text that is not valid is
//   refused (false), because a replaced character would name another file or pass another argument.
//   WideFromUtf8 and Utf8FromWide here;
// - text that is only shown (a system message, console output) is converted leniently: what is not valid
//   becomes U+FFFD and the rest still shows. Utf8ToWide and WideToUtf8 of fsutil/text.h.
// Paths go through std::u8string, so they are right whatever the system's narrow encoding is. On Windows
// the standard library converts them to and from UTF-16 itself and throws std::filesystem::filesystem_error
// for most text that is not valid (it lets a UTF-8 encoded surrogate through), so there PathFromUtf8 is
// meant for text already known to be UTF-8, as the tools' arguments are (tool_main.h). On POSIX a path is
// the bytes themselves, whatever they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8FromPath(const std::filesystem::path& path);

// UTF-8 to UTF-16 units, strictly (Utf8ToUtf16Strict, encoding/utf8.h: shortest forms of Unicode scalar
// values only; a zero byte is a character like any other). False, with `out` empty, when `text` is not
// UTF-8.
bool WideFromUtf8(std::string_view text, std::wstring& out);

// UTF-16 units to UTF-8, strictly: false, with `out` empty, at an unpaired surrogate (or, where wchar_t
// is wider than 16 bits, a unit above 0xFFFF, which is no UTF-16 unit). A zero unit is a character like
// any other.
bool Utf8FromWide(std::wstring_view text, std::string& out);
