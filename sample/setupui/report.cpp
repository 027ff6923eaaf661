/*
 * Walks a directory tree into a flat list of entries and renders a start report in two forms. The
 * JSON form passes its texts through JsonString, which escapes them to ASCII; the summary converts
 * them to UTF-8 without escaping. Both only read the report, so its file list must be filled
 * beforehand.
 */
#include "sample/setupui/report.h"

#include <cstdio>

#include "fsutil/path.h"
#include "fsutil/text.h"
#include "platform/win32.h"

namespace {

void ListInto(const std::wstring& directory, const std::wstring& prefix, std::vector<FileSeen>& files) {
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW(JoinPath(directory, L"*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  // Subdirectories wait until the search handle is closed, so deep nesting holds one handle at a
  // time. A directory's own entries therefore all precede the contents of its subdirectories: a,
  // b, d, then b\c.
  std::vector<std::wstring> subdirectories;
  do {
    const std::wstring name(data.cFileName);
    if (name == L"." || name == L"..") {
      continue;
    }
    FileSeen seen;
    seen.path = prefix.empty() ? name : prefix + L"\\" + name;
    seen.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined; high 1 and low 5
    // make 4294967301.
    seen.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    files.push_back(seen);
    if (seen.directory) {
      subdirectories.push_back(name);
    }
  } while (FindNextFileW(search, &data));
  FindClose(search);
  for (const std::wstring& name : subdirectories) {
    ListInto(JoinPath(directory, name), prefix.empty() ? name : prefix + L"\\" + name, files);
  }
}

std::string JsonString(const std::wstring& text) {
  std::string out = "\"";
  for (const wchar_t unit : text) {
    // wchar_t can be signed or wider than 16 bits on other platforms; the mask keeps the escape at
    // four digits, so its six characters and terminator fit the buffer.
    const unsigned value = static_cast<unsigned>(unit) & 0xFFFFu;
    if (value == '"' || value == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(value));
    } else if (value >= 0x20 && value < 0x7F) {
      out.push_back(static_cast<char>(value));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", value);
      out += escaped;
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::vector<FileSeen> ListFiles(const std::wstring& directory) {
  std::vector<FileSeen> files;
  ListInto(directory, std::wstring(), files);
  return files;
}

std::string ReportJson(const StartReport& report) {
  std::string out = "{\n  \"commandLine\": " + JsonString(report.commandLine) + ",\n  \"arguments\": [";
  for (size_t i = 0; i < report.arguments.size(); ++i) {
    out += (i == 0 ? "" : ", ") + JsonString(report.arguments[i]);
  }
  out += "],\n  \"currentDirectory\": " + JsonString(report.currentDirectory);
  out += ",\n  \"programDirectory\": " + JsonString(report.programDirectory);
  out += ",\n  \"files\": [";
  for (size_t i = 0; i < report.files.size(); ++i) {
    const FileSeen& file = report.files[i];
    out += std::string(i == 0 ? "\n" : ",\n") + "    {\"path\": " + JsonString(file.path) +
           ", \"size\": " + std::to_string(file.size) + ", \"directory\": " + (file.directory ? "true" : "false") + "}";
  }
  out += "\n  ],\n  \"exitCode\": " + std::to_string(report.exitCode) + "\n}\n";
  return out;
}

std::string ReportSummary(const StartReport& report) {
  // Argument 0 is the program, so three entries count as two arguments; the condition keeps an
  // empty list at 0 instead of wrapping around.
  std::string out = "setupui: started with " +
                    std::to_string(report.arguments.size() - (report.arguments.empty() ? 0 : 1)) + " argument(s)\n";
  for (size_t i = 1; i < report.arguments.size(); ++i) {
    out += "  [" + std::to_string(i) + "] " + WideToUtf8(report.arguments[i]) + "\n";
  }
  out += "setupui: current directory " + WideToUtf8(report.currentDirectory) + "\n";
  out += "setupui: files beside it:\n";
  for (const FileSeen& file : report.files) {
    out += "  " + WideToUtf8(file.path) + (file.directory ? "\\" : " (" + std::to_string(file.size) + " bytes)") + "\n";
  }
  out += "setupui: exit code " + std::to_string(report.exitCode) + "\n";
  return out;
}
