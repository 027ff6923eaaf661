// Text from a file (entry names, version strings, what a package holds) as the tools print it: safe on a
// terminal, and saying which bytes it holds.
#pragma once

#include <string>

// `text` (bytes, mostly UTF-8) in a form that is safe to print and says which bytes it holds: a backslash
// as \\, tab, line feed and carriage return as \t, \n and \r, and as \xNN (upper-case hex) every byte
// of any other control character (C0, DEL, and the two bytes of a C1 control U+0080 to U+009F) and every
// byte that is not part of valid UTF-8. Everything else is kept as it is.
std::string EscapedText(const std::string& text);

// The same with backslashes kept as they are (a Windows path reads as itself), and tab, line feed and
// carriage return as \xNN like every other control character.
std::string EscapedControls(const std::string& text);

// The path as a message shows it: EscapedText in double quotes.
std::string ShownPath(const std::string& path);
