// Text for the user on standard output or standard error, written as UTF-8.
//
// To a Windows console the text goes as UTF-16 (WriteConsoleW), so names and messages in any script
// show whatever the console's code page is; redirected to a file or a pipe, and on POSIX, it goes as the
// UTF-8 bytes through the C stream (WriteUtf8Bytes, platform/utf8_bytes.h; on Windows in its text mode:
// "\n" becomes "\r\n").
#pragma once

#include <cstdio>
#include <string_view>

// Writes `utf8` to `stream`. False when the write fails.
bool WriteText(std::FILE* stream, std::string_view utf8);
