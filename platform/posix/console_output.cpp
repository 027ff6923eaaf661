/*
 * Hands UTF-8 text to WriteUtf8Bytes without conversion and returns its result.
 */
#include "platform/console_output.h"

bool WriteText(std::FILE* stream, std::string_view utf8) { return WriteUtf8Bytes(stream, utf8); }
