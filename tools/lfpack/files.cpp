#include "tools/lfpack/files.h"

#include <fstream>
#include <system_error>

#include "platform/win32.h"
#include "tools/lfpack/paths.h"

namespace lfpack {

namespace fs = std::filesystem;

bool ReadInputFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  const fs::path file = PathFromUtf8(path);
  std::error_code ec;
  if (fs::is_directory(file, ec)) {
    error = "cannot read " + path + ": it is a directory";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  out.clear();
  const uint64_t expected = fs::file_size(file, ec);
  if (!ec) {
    out.reserve(static_cast<size_t>(expected));
  }
  char piece[1 << 16];
  for (;;) {
    in.read(piece, sizeof(piece));
    const size_t n = static_cast<size_t>(in.gcount());
    out.insert(out.end(), piece, piece + n);
    if (n < sizeof(piece)) {
      break;
    }
  }
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

fs::path TempPathBeside(const fs::path& out) {
  fs::path name = out.filename();
  name = PathFromUtf8("." + Utf8FromPath(name) + ".lfpack-" + std::to_string(GetCurrentProcessId()) + ".tmp");
  return out.parent_path() / name;
}

bool WriteOutputFile(const std::string& out, const std::vector<uint8_t>& data, std::string& error) {
  const fs::path target = PathFromUtf8(out);
  const fs::path temp = TempPathBeside(target);
  std::error_code ec;
  fs::remove(temp, ec);
  bool ok = false;
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    if (!file) {
      error = "cannot create a temporary file beside " + out;
      return false;
    }
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    file.close();
    ok = !file.fail();
  }
  if (ok) {
    fs::rename(temp, target, ec);
    ok = !ec;
  }
  if (!ok) {
    fs::remove(temp, ec);
    error = "cannot write " + out;
  }
  return ok;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  const fs::path x = PathFromUtf8(a);
  const fs::path y = PathFromUtf8(b);
  std::error_code ec;
  if (fs::exists(x, ec) && fs::exists(y, ec) && fs::equivalent(x, y, ec)) {
    return true;
  }
  return fs::weakly_canonical(x, ec) == fs::weakly_canonical(y, ec);
}

bool IsInsideDirectory(const std::string& path, const std::string& dir) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(PathFromUtf8(path), ec), ec);
  const fs::path d = fs::weakly_canonical(fs::absolute(PathFromUtf8(dir), ec), ec);
  const fs::path relative = p.lexically_relative(d);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace lfpack
