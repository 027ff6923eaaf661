// The memory limit of the process's control group, read from the files the Linux kernel shows. Plain
// file reading with no system call of its own, so it is built in both halves of the layer and tested
// on trees of files made for the test.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tools/platform/system_memory.h"
#include "tools/platform/tool_files.h"

namespace {

namespace fs = std::filesystem;

// cgroup v1 writes its "no limit" as the largest page-aligned signed 64-bit number (about 2^63, less a
// page); no machine has a quarter of that, so anything from 2^62 on is taken as no limit.
constexpr uint64_t kNoLimitFrom = uint64_t{1} << 62;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) {
      return parts;
    }
    start = end + 1;
  }
}

bool HasItem(const std::string& list, const std::string& item) {
  for (const std::string& part : Split(list, ',')) {
    if (part == item) {
      return true;
    }
  }
  return false;
}

// A path of /proc/self/mountinfo, where a space, tab, newline and backslash are written as \ and three
// octal digits.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' && text[i + 2] >= '0' &&
        text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The most of a file of /proc or of a control group's folder read: their files are a few kilobytes.
constexpr size_t kLargestReadFile = 1 << 20;

// The text of the file at `path`, opened as the tools open every input (a link in its place, a FIFO or
// anything else that is no regular file is not read); empty when it cannot be read. Files of /proc and of
// the cgroup file systems tell no size, so they are read to their end.
std::string ReadSmallFile(const fs::path& path) {
  InputFile file;
  std::string reason;
  std::string text;
  if (!file.Open(path, reason)) {
    return text;
  }
  char piece[4096];
  size_t got = 0;
  while (text.size() < kLargestReadFile && file.Read(reinterpret_cast<uint8_t*>(piece), sizeof(piece), got) &&
         got > 0) {
    text.append(piece, got);
  }
  return text;
}

// A path of the system, absolute, as a path below `root`.
fs::path Below(const fs::path& root, const std::string& absolute) { return root / fs::path(absolute).relative_path(); }

// One hierarchy to read: where it is mounted, the part of it the mount shows, and the file of a group
// that holds its limit.
struct Hierarchy {
  std::string mountPoint;
  std::string mountRoot = "/";
  const char* limitFile = nullptr;
  std::string processGroup;  // the process's group in it, from /proc/self/cgroup; empty: not a member
};

// Fills the mount point and root of `hierarchy` from the first line of mountinfo whose file system
// matches (`fsType`, and for v1 the controller among its options); leaves the usual ones otherwise.
void FindMount(const fs::path& root, const std::string& fsType, const std::string& controller, Hierarchy& hierarchy) {
  std::istringstream in(ReadSmallFile(root / "proc/self/mountinfo"));
  for (std::string line; std::getline(in, line);) {
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) {
      continue;
    }
    const std::vector<std::string> before = Split(line.substr(0, dash), ' ');
    const std::vector<std::string> after = Split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3 || after[0] != fsType ||
        (!controller.empty() && !HasItem(after[2], controller))) {
      continue;
    }
    hierarchy.mountRoot = Unescape(before[3]);
    hierarchy.mountPoint = Unescape(before[4]);
    return;
  }
}

// The number in a limit file; false for "max", a number from 2^62 on, or anything else.
bool ReadLimit(const fs::path& file, uint64_t& bytes) {
  std::istringstream in(ReadSmallFile(file));
  std::string text;
  if (!std::getline(in, text) || text.empty() || text.size() > 20) {
    return false;
  }
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      return false;
    }
    value = value * 10 + digit;
  }
  if (value >= kNoLimitFrom) {
    return false;
  }
  bytes = value;
  return true;
}

// The smallest limit of the hierarchy's groups from the process's group up to the mount's root; 0 for
// none.
uint64_t SmallestLimit(const fs::path& root, const Hierarchy& hierarchy) {
  if (hierarchy.processGroup.empty()) {
    return 0;
  }
  // The group's path as the mount shows it: below the mount's root. A group outside it (a mount of
  // another group's subtree) is read at the mount point alone.
  const fs::path group = fs::path(hierarchy.processGroup).lexically_normal();
  fs::path relative = group.lexically_relative(fs::path(hierarchy.mountRoot).lexically_normal());
  if (relative.empty() || *relative.begin() == "..") {
    relative.clear();
  }
  if (relative == ".") {
    relative.clear();
  }
  const fs::path top = Below(root, hierarchy.mountPoint);
  uint64_t smallest = 0;
  for (;;) {
    uint64_t limit = 0;
    if (ReadLimit(top / relative / hierarchy.limitFile, limit) && (smallest == 0 || limit < smallest)) {
      smallest = limit;
    }
    if (relative.empty()) {
      return smallest;
    }
    relative = relative.parent_path();
  }
}

}  // namespace

uint64_t ControlGroupMemoryLimit(const fs::path& root) {
  Hierarchy unified;
  unified.mountPoint = "/sys/fs/cgroup";
  unified.limitFile = "memory.max";
  Hierarchy memory;
  memory.mountPoint = "/sys/fs/cgroup/memory";
  memory.limitFile = "memory.limit_in_bytes";
  // Lines "ID:CONTROLLERS:PATH": ID 0 with no controllers is the unified hierarchy.
  std::istringstream in(ReadSmallFile(root / "proc/self/cgroup"));
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) {
      continue;
    }
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (path.empty() || path[0] != '/') {
      continue;
    }
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      unified.processGroup = path;
    } else if (HasItem(controllers, "memory")) {
      memory.processGroup = path;
    }
  }
  if (!unified.processGroup.empty()) {
    FindMount(root, "cgroup2", "", unified);
  }
  if (!memory.processGroup.empty()) {
    FindMount(root, "cgroup", "memory", memory);
  }
  const uint64_t v2 = SmallestLimit(root, unified);
  const uint64_t v1 = SmallestLimit(root, memory);
  return v2 == 0 ? v1 : v1 == 0 ? v2 : std::min(v1, v2);
}
