// Path helpers: joining a directory and a name, finding the last separator, splitting off the last
// component, creating a directory chain.
//
// Both the backslash and the slash are separators wherever a path is examined; only the backslash is
// ever inserted. Nothing is normalised: doubled separators, "." components, case and the separator mix
// pass through unchanged.
#pragma once

#include <cstddef>
#include <string>

// True for a path separator, the backslash or the slash; for wide paths and for the package's UTF-8 names.
template <typename Char>
constexpr bool IsSeparator(Char c) {
  return c == Char('\\') || c == Char('/');
}

// Returned by FindLastSeparator when the path holds no separator.
inline constexpr size_t kNoPosition = static_cast<size_t>(-1);

// `dir` + one backslash + `name`; no backslash when `dir` already ends in a separator. An empty `dir`
// gives `name`, an empty `name` gives `dir`.
std::wstring JoinPath(const std::wstring& dir, const std::wstring& name);

// Index of the last backslash or slash in `path`, or kNoPosition.
size_t FindLastSeparator(const std::wstring& path);

// The directory that holds `path` and the last component of `path`, trailing separators left out. A path
// without a separator has the parent "."; a path just below the root the parent "\\" or "/" as written;
// a parent "C:" becomes the drive's root "C:\\". False when the last component is empty, "." or "..".
bool SplitParent(const std::wstring& path, std::wstring& parent, std::wstring& name);

// Creates `path` and every missing parent. True when `path` names an existing directory on return.
bool EnsureDirectory(const std::wstring& path);
