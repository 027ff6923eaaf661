// SHA-256 through OpenSSL's libcrypto, opened on first use (see sha256_provider.h).
#include "platform/sha256.h"

#include <dlfcn.h>

#include "platform/posix/sha256_provider.h"

namespace lf_posix {

bool LoadSha256Provider(const char* soname, Sha256Provider& provider, std::string& error) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    error = std::string("cannot load ") + soname + ": " + (reason != nullptr ? reason : "unknown reason");
    return false;
  }
  Sha256Provider found;
  found.digest = reinterpret_cast<decltype(found.digest)>(dlsym(library, "EVP_Digest"));
  found.sha256 = reinterpret_cast<decltype(found.sha256)>(dlsym(library, "EVP_sha256"));
  if (found.digest == nullptr || found.sha256 == nullptr) {
    error = std::string(soname) + " has no " + (found.digest == nullptr ? "EVP_Digest" : "EVP_sha256");
    dlclose(library);
    return false;
  }
  provider = found;
  return true;
}

}  // namespace lf_posix

namespace {

// Loaded once, on the first hash, and kept for the life of the process. A library that cannot be had
// makes every hash fail (a package check then counts it as a mismatch).
const lf_posix::Sha256Provider& Provider() {
  static const lf_posix::Sha256Provider provider = [] {
    lf_posix::Sha256Provider loaded;
    std::string error;
    lf_posix::LoadSha256Provider(lf_posix::kLibcryptoSoname, loaded, error);
    return loaded;
  }();
  return provider;
}

}  // namespace

bool Sha256(const void* data, size_t size, uint8_t (&digest)[kSha256Size]) {
  const lf_posix::Sha256Provider& provider = Provider();
  if (provider.digest == nullptr) return false;
  unsigned int length = 0;
  return provider.digest(data, size, digest, &length, provider.sha256(), nullptr) == 1 && length == kSha256Size;
}
