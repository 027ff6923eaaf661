// UTF-16/UTF-8 conversion at the system-call boundary, path conversion and errno translation.
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "encoding/utf8.h"
#include "platform/posix/internal.h"

namespace lf_posix {

namespace {

void AppendUtf8(std::string& out, uint32_t code) {
  uint8_t encoded[4];
  // The array pointer is passed before the bytes are written, which works because EncodeUtf8 has
  // run by the time append reads them.
  out.append(reinterpret_cast<const char*>(encoded), EncodeUtf8(code, encoded));
}

}  // namespace

// Returns the number of bytes written, 1 to 4, so `out` needs room for 4. The code point is taken
// as given, at most 0x10FFFF. Example: 0x20AC takes the third branch and gives E2 82 AC.
size_t EncodeUtf8(uint32_t code, uint8_t* out) {
  if (code < 0x80) {
    out[0] = static_cast<uint8_t>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (code >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (code >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (code >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (code & 0x3F));
  return 4;
}

// Strict about surrogates, with one exception that lets names which are not valid UTF-8 survive
// the trip through UTF-16. On false, `out` holds the part converted before the bad unit.
bool Utf16ToUtf8(const wchar_t* text, size_t length, std::string& out) {
  out.clear();
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const uint32_t unit = static_cast<uint32_t>(text[i]);
    // wchar_t is wider than 16 bits here, yet each one must hold a single UTF-16 unit.
    if (unit > 0xFFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // At the end of the text the 0 fails the range check below, so a trailing high surrogate is
      // refused.
      const uint32_t next = i + 1 < length ? static_cast<uint32_t>(text[i + 1]) : 0;
      if (next < 0xDC00 || next > 0xDFFF) return false;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // A lone unit DC80 to DCFF is a raw byte kept by Utf8ToUtf16 and turns back into that byte:
      // DCE9 becomes E9.
      if (unit < 0xDC80 || unit > 0xDCFF) return false;
      out += static_cast<char>(unit - 0xDC00);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return true;
}

std::wstring Utf8ToUtf16(const char* text, size_t length) {
  std::wstring out;
  out.reserve(length);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  for (size_t i = 0; i < length;) {
    uint32_t code = 0;
    const size_t used = DecodeUtf8Sequence(bytes + i, length - i, code);
    if (used == 0) {
      // Only the one undecodable byte is consumed, so decoding resumes at the very next byte.
      out += static_cast<wchar_t>(0xDC00 + bytes[i]);
      ++i;
      continue;
    }
    AppendUtf16(out, code);
    i += used;
  }
  return out;
}

std::wstring Utf8ToUtf16(const std::string& text) { return Utf8ToUtf16(text.data(), text.size()); }

bool ToSystemPath(LPCWSTR path, std::string& out) {
  if (path == nullptr || path[0] == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  size_t length = 0;
  while (path[length] != 0) ++length;
  if (!Utf16ToUtf8(path, length, out)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // Replacing bytes after the conversion cannot split a character, since every byte of a
  // multi-byte UTF-8 sequence is 0x80 or above.
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return true;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
      return ERROR_BUSY;
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// `written` is valid on failure too and tells how much went out before the error, which is left in
// errno.
bool WriteAll(int fd, const void* data, size_t size, size_t& written) {
  const auto* bytes = static_cast<const char*>(data);
  written = 0;
  while (written < size) {
    const ssize_t put = write(fd, bytes + written, size - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    if (put == 0) {
      // A write of 0 bytes sets no errno and would otherwise repeat forever.
      errno = EIO;
      return false;
    }
    written += static_cast<size_t>(put);
  }
  return true;
}

void SetErrorFromErrno(int error, const std::string& path) {
  if (error == ENOENT) {
    // Windows tells a missing last component from a missing directory on the way to it.
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    // Searching from before the trailing slashes finds the real parent: "/a/b/" gives "/a", "/x"
    // gives "/", and a bare "x" gives ".".
    const size_t slash = path.rfind('/', end - 1);
    const std::string parent = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    struct stat st {};
    const bool parentIsDir = stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    SetLastError(parentIsDir ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return;
  }
  SetLastError(ErrorFromErrno(error));
}

}  // namespace lf_posix
