// SHA-256 with the operating system's own implementation: CNG (bcrypt.dll, loaded at run time from the
// system directory) on Windows, OpenSSL's libcrypto on POSIX.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kSha256Size = 32;

// Hashes the `size` bytes at `data` into `digest`. False when the system's implementation cannot be
// loaded or fails; `digest` then holds nothing of use.
bool Sha256(const void* data, size_t size, uint8_t (&digest)[kSha256Size]);
