// Lines on standard error, written as UTF-8 bytes.
//
// Wide formatted output through the C runtime in its default "C" locale drops every character outside
// ASCII (under Windows a report becomes "[stub] " and nothing after it). Every line the stub writes to
// standard error therefore goes out as the UTF-8 bytes of its text, through the stream as the runtime
// provides it (no locale, translation mode or buffering is set); WideToUtf8 (fsutil/text.h) makes them
// and WriteUtf8Bytes (platform/utf8_bytes.h) writes them.
#pragma once

#include <string>
#include <string_view>

// Writes the bytes of `line` to standard error as they are. Output the stream cannot take is lost.
void WriteStandardError(std::string_view line);
