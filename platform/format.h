// Bounded wide formatting with the C runtime's printf conversions.
//
// The Windows build formats with the system C runtime's _vsnwprintf (msvcrt), the POSIX build with the C
// library's vswprintf. Both agree on integers and on %ls for a wide string (msvcrt reads a bare %s in a
// wide format as wide, the C library as narrow: write %ls); floating-point output may differ in its
// rounding between them, so the program formats no floating-point value here.
#pragma once

#include <cstdarg>
#include <cstddef>

// Result of FormatWide when the text plus its terminator needs more than `count` characters.
inline constexpr int kFormatWideTooLong = -2;

// Formats into `buffer` of `count` wide characters (terminator included) and never writes past it.
// Returns the length of the text (terminator not counted), -1 when the formatting itself fails, or
// kFormatWideTooLong when the text does not fit; on both failures `buffer` holds an empty text.
int FormatWideV(wchar_t* buffer, size_t count, const wchar_t* format, va_list args);
int FormatWide(wchar_t* buffer, size_t count, const wchar_t* format, ...);

// Ends the process with the C runtime's invalid-parameter failure.
[[noreturn]] void RaiseInvalidParameter();
