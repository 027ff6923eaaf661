// The tools' files over descriptors: open(O_NOFOLLOW | O_NONBLOCK) and fstat for inputs,
// open(O_CREAT | O_EXCL | O_NOFOLLOW, 0600) for new files.
#include "tools/platform/tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/posix/internal.h"

namespace {

int Descriptor(intptr_t handle) { return static_cast<int>(handle); }

std::string SystemText(int error) { return std::strerror(error); }

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_nsec);
}

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), Nanoseconds(st.st_mtim),
                      Nanoseconds(st.st_ctim)};
}

// The reason a file of mode `mode` is no regular file, or nullptr when it is one.
const char* NotRegularReason(mode_t mode) {
  if (S_ISREG(mode)) {
    return nullptr;
  }
  if (S_ISLNK(mode)) {
    return "it is a link";
  }
  return S_ISDIR(mode) ? "it is a directory" : "not a regular file";
}

}  // namespace

bool LookAtRegularFile(const std::filesystem::path& path, FileIdentity& identity, uint64_t& size, std::string& error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    error = SystemText(errno);
    return false;
  }
  if (const char* reason = NotRegularReason(st.st_mode)) {
    error = reason;
    return false;
  }
  identity = IdentityOf(st);
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::filesystem::path& path, std::string& error) {
  Close();
  // O_NONBLOCK: opening a FIFO does not wait for a writer (and a device is refused below unread).
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int openError = errno;
    struct stat st {};
    // A link in the last component fails with ELOOP; say so rather than "too many levels of links".
    error = openError == ELOOP && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? "it is a link"
                                                                                       : SystemText(openError);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = SystemText(errno);
    close(fd);
    return false;
  }
  if (const char* reason = NotRegularReason(st.st_mode)) {
    error = reason;
    close(fd);
    return false;
  }
  handle_ = fd;
  identity_ = IdentityOf(st);
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

bool InputFile::Read(uint8_t* buffer, size_t size, size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = read(Descriptor(handle_), buffer, size);
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return true;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

void InputFile::Close() {
  if (handle_ >= 0) {
    close(Descriptor(handle_));
    handle_ = -1;
  }
}

NewFile::~NewFile() { Close(); }

bool NewFile::Create(const std::filesystem::path& path, bool& taken, std::string& error) {
  Close();
  // O_EXCL fails on any name that exists, a link included (even one that leads nowhere), so nothing
  // already there is opened; O_NOFOLLOW says the same once more.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    taken = errno == EEXIST;
    error = SystemText(errno);
    return false;
  }
  taken = false;
  handle_ = fd;
  return true;
}

bool NewFile::Write(const uint8_t* data, size_t size) {
  size_t written = 0;
  if (!lf_posix::WriteAll(Descriptor(handle_), data, size, written)) {
    writeFailure_ = SystemText(errno);
    return false;
  }
  return true;
}

bool NewFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = pwrite(Descriptor(handle_), data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      writeFailure_ = SystemText(n == 0 ? ENOSPC : errno);
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool NewFile::Finish(std::string& error) {
  // The umask can only be read by setting it (and back at once); the tools create files from one thread.
  const mode_t mask = umask(0);
  umask(mask);
  const int fd = Descriptor(handle_);
  handle_ = -1;
  if (fchmod(fd, 0666 & ~mask) != 0) {
    error = SystemText(errno);
    close(fd);
    return false;
  }
  if (close(fd) != 0) {
    error = SystemText(errno);
    return false;
  }
  return true;
}

void NewFile::Close() {
  if (handle_ >= 0) {
    close(Descriptor(handle_));
    handle_ = -1;
  }
}
