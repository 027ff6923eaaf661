// Extraction of a package file into one file per entry under a destination directory.
#pragma once

#include <string>

#include "extract/callbacks.h"

// Reads and checks the package's header and index, creates `destDir` with its missing parents, then
// streams the data part in pieces of 1 MiB through the LZMA2 decoder into the entries' files. True when
// every entry's file was written in full. On failure `error` is replaced by the reason; nothing that was
// written is deleted. `cancel` is asked once per piece read, before the piece is decoded; `progress`
// after every slice written, with the bytes written so far and the total of all entries.
bool ExtractPackage(const std::wstring& packagePath, const std::wstring& destDir, const ProgressCallback& progress,
                    const CancelCallback& cancel, std::wstring& error);
