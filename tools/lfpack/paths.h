// The one conversion between the UTF-8 text of arguments and entry names and std::filesystem paths.
// Both go through std::u8string, so they are right whatever the system's narrow encoding is.
#pragma once

#include <filesystem>
#include <string>

std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8FromPath(const std::filesystem::path& path);
