// The embedded package: the executable's RT_RCDATA resource "STAGE".
#pragma once

#include <string>

// Writes the STAGE resource, byte for byte, to `path` (used unchanged: a relative path resolves against
// the current directory). An existing file is replaced. One write call, straight from the resource
// memory. True only when the whole resource was written. A file that was created stays behind when the
// write fails; no directory is created for the path.
bool WriteStageToFile(const std::wstring& path);
