// The embedded package: the executable's RT_RCDATA resource "STAGE".
#pragma once

#include <string>

// Writes the STAGE resource, byte for byte, to `path` (used unchanged: a relative path resolves against
// the current directory). An existing file is replaced. One write call, straight from the resource
// memory. True only when the whole resource was written. A file that was created stays behind when the
// write fails; no directory is created for the path.
bool WriteStageToFile(const std::wstring& path);

// Checks the STAGE bytes against the SHA-256 stored beside them as the RT_RCDATA resource
// "STAGE_SHA256" (32 bytes). True when they match, and when there is nothing to check against: no
// STAGE_SHA256 resource (a stub built without one), or no STAGE resource (the package copy then fails
// on its own). False when the digest differs, when STAGE_SHA256 is not 32 bytes long, or when the
// system's hash cannot be computed.
bool StageDigestMatches();
