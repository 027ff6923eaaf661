// Text for the user on standard output or standard error, written as UTF-8.
//
// To a Windows console the text goes as UTF-16 (WriteConsoleW), so names and messages in any script
// show whatever the console's code page is; redirected to a file or a pipe, and on POSIX, it goes as the
// UTF-8 bytes through the C stream (on Windows in its text mode: "\n" becomes "\r\n").
#pragma once

#include <cstdio>
#include <string_view>

// Writes `utf8` to `stream`. False when the write fails.
bool WriteText(std::FILE* stream, std::string_view utf8);

// Writes the bytes of `utf8` to `stream` as they are: what WriteText does on POSIX and for a redirected
// stream on Windows. Inline, so that the stub, which writes UTF-8 bytes to standard error and never to a
// console, takes it without the tools' part of the layer. False when the write fails.
inline bool WriteUtf8Bytes(std::FILE* stream, std::string_view utf8) {
  return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
}
