// Handles: one record type with a kind tag, kept in a registry so that a stale or foreign value is
// refused with ERROR_INVALID_HANDLE instead of being followed.
#include <dirent.h>
#include <unistd.h>
#include <mutex>
#include <unordered_set>

#include "platform/posix/internal.h"

namespace lf_posix {

namespace {

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_set<PosixHandle*>& Registry() {
  static auto* handles = new std::unordered_set<PosixHandle*>();
  return *handles;
}

}  // namespace

HANDLE NewHandle(HandleKind kind) {
  auto* handle = new PosixHandle();
  handle->kind = kind;
  std::lock_guard<std::mutex> guard(RegistryLock());
  Registry().insert(handle);
  return handle;
}

PosixHandle* LookUpHandle(HANDLE handle, HandleKind kind) {
  auto* candidate = static_cast<PosixHandle*>(handle);
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    if (Registry().count(candidate) != 0 && candidate->kind == kind) return candidate;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

void DeleteHandle(PosixHandle* handle) {
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry().erase(handle);
  }
  delete handle;
}

}  // namespace lf_posix

using namespace lf_posix;

BOOL WINAPI CloseHandle(HANDLE object) {
  auto* handle = static_cast<PosixHandle*>(object);
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    // A find handle is closed with FindClose, as on Windows.
    if (Registry().count(handle) == 0 || handle->kind == HandleKind::Find) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    Registry().erase(handle);
  }
  // The descriptor is gone after close() whatever it reports (EINTR included), so the handle is too.
  if (handle->fd >= 0) close(handle->fd);
  delete handle;
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE findFile) {
  PosixHandle* handle = LookUpHandle(findFile, HandleKind::Find);
  if (handle == nullptr) return FALSE;
  if (handle->dir != nullptr) closedir(static_cast<DIR*>(handle->dir));
  DeleteHandle(handle);
  return TRUE;
}
