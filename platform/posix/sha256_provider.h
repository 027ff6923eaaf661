// The SHA-256 provider of the POSIX build: OpenSSL's libcrypto, opened with dlopen when the first hash is
// computed rather than linked, so that a run that never hashes (a test extraction, a dump) neither loads
// it nor pays for its memory. Not for use outside platform/posix and its tests.
#pragma once

#include <cstddef>
#include <string>

namespace lf_posix {

// libcrypto by its Debian soname (package libssl3).
inline constexpr char kLibcryptoSoname[] = "libcrypto.so.3";

// The two entry points of libcrypto that a one-shot digest needs, with opaque pointer types.
struct Sha256Provider {
  int (*digest)(const void* data, size_t count, unsigned char* md, unsigned int* size, const void* type,
                void* engine) = nullptr;
  const void* (*sha256)() = nullptr;
};

// Opens the library `soname` and looks up EVP_Digest and EVP_sha256. False, with the reason (the
// loader's own text, or the symbol that is missing) in `error`, when either fails; the library is then
// closed again.
bool LoadSha256Provider(const char* soname, Sha256Provider& provider, std::string& error);

}  // namespace lf_posix
