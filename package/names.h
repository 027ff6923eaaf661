// The names the stub and the setup builder (tools/lfpack) must agree on, kept with the package format as
// the contract between them: both read them from here, so a rename reaches the stub, its POSIX resource
// table and the builder's checks. (The resource script and the build's digest step write the resource
// names as text of their own.)
#pragma once

#include <cstdint>
#include <string>

// The RT_RCDATA resource holding the package, and the one holding its SHA-256 (32 raw bytes); both are
// of the numeric resource type kStageResourceTypeId (RT_RCDATA).
inline constexpr wchar_t kStageResourceName[] = L"STAGE";
inline constexpr wchar_t kStageDigestResourceName[] = L"STAGE_SHA256";
inline constexpr uint16_t kStageResourceTypeId = 10;

// The file name of the package copy in the working directory, and of the setup UI the install run starts
// from the top of it.
inline constexpr wchar_t kStageCopyFileName[] = L"stage.lfpk";
inline constexpr wchar_t kSetupUiFileName[] = L"setupui.exe";

// One of these names as UTF-16 units, the form the builder compares resource and file names in. Their
// characters are ASCII, so each wchar_t is one unit whatever its width.
inline std::u16string SharedName(const wchar_t* name) {
  std::u16string text;
  for (; *name != 0; ++name) {
    text += static_cast<char16_t>(*name);
  }
  return text;
}
