// Reads and judges the header and index of a package file on disk.
#pragma once

#include <string>

#include "package/index.h"

// One 1 MiB read covers every index up to 1048548 bytes; a longer index costs one more pass. Returns
// false with "打不开安装包文件" when the file cannot be opened (out untouched), else the parser's result.
// `error` is written on failure only (after a successful second pass it still holds the first pass's
// "索引被截断").
bool ReadPackageIndex(const std::wstring& path, PackageIndex& out, std::string& error);
