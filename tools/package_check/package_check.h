// The decode-only check of a whole package in memory, with the extractor's own parser and LZMA2 stream:
// what it accepts, the stub extracts (as far as the package's bytes go). Used by the setup builder before
// it embeds a package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// True when the `size` bytes at `package` are exactly header, index and `packedSize` bytes of data, the
// index parses, and the data decodes without error to exactly the entries' total size. False with a
// one-line UTF-8 `error` in English otherwise (the tools' texts of the parser's and decoder's refusals,
// tools/package_check/package_texts.h).
bool CheckPackageDecodes(const uint8_t* package, size_t size, std::string& error);
