/*
 * Hands UTF-8 text straight to WriteUtf8Bytes, with no conversion here.
 */
#include "tools/platform/console_output.h"

#include "platform/utf8_bytes.h"

bool WriteText(std::FILE* stream, std::string_view utf8) { return WriteUtf8Bytes(stream, utf8); }
