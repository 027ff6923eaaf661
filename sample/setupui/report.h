// What the demonstration setup UI found about its start, as JSON (for tests and the demo) and as a
// short human summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FileSeen {
  std::wstring path;  // relative to the program's directory, backslash-separated
  uint64_t size = 0;
  bool directory = false;
};

struct StartReport {
  std::wstring commandLine;             // GetCommandLineW, raw
  std::vector<std::wstring> arguments;  // as CommandLineToArgvW splits it, index 0 included
  std::wstring currentDirectory;
  std::wstring programDirectory;  // the directory part of argument 0
  std::vector<FileSeen> files;    // everything below programDirectory, depth first
  uint32_t exitCode = 0;
};

// Every file and directory below `directory` (its own entry not included).
std::vector<FileSeen> ListFiles(const std::wstring& directory);

// UTF-8 JSON with ASCII-only output: every unit outside printable ASCII written as \uXXXX, so the reader
// gets the UTF-16 units exactly (an unpaired surrogate included).
std::string ReportJson(const StartReport& report);

// A few lines for a person to read (UTF-8).
std::string ReportSummary(const StartReport& report);
