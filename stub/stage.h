// The embedded package: the executable's RT_RCDATA resource "STAGE".
#pragma once

#include <string>

#include "platform/win32.h"

// Writes the STAGE resource, byte for byte, to `path` (used unchanged: a relative path resolves against
// the current directory). An existing file is replaced. One write call, straight from the resource
// memory. True only when the whole resource was written. On failure `writeError` says why: 0 when there
// is no STAGE resource to write (absent or empty), else the system's error code of the failed creation
// or write (ERROR_DISK_FULL for a write that ended short without one). A file that was created stays
// behind when the write fails; no directory is created for the path.
bool WriteStageToFile(const std::wstring& path, DWORD& writeError);

// Checks the STAGE bytes against the SHA-256 stored beside them as the RT_RCDATA resource
// "STAGE_SHA256" (32 bytes). True when they match, and when there is nothing to check against: no
// STAGE_SHA256 resource (a stub built without one), or no STAGE resource (the package copy then fails
// on its own). False when the digest differs, when STAGE_SHA256 is not 32 bytes long, or when the
// system's hash cannot be computed.
bool StageDigestMatches();
