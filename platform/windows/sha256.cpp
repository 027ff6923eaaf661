// SHA-256 through CNG. bcrypt.dll is not a static import: it is loaded from the system directory only,
// when a hash is needed, and its functions are looked up by name.
#include "platform/sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include "platform/windows/system_library.h"

namespace {

using OpenAlgorithmProvider = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
using CreateHash = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using HashData = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using FinishHash = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using DestroyHash = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);
using CloseAlgorithmProvider = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);

// An NTSTATUS keeps its severity in the top two bits, so success and informational codes are
// non-negative while warnings and errors are negative.
bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

bool Sha256(const void* data, size_t size, uint8_t (&digest)[kSha256Size]) {
  HMODULE bcrypt = LoadSystemLibrary(L"bcrypt.dll");
  if (bcrypt == nullptr) return false;
  const auto open = SystemFunction<OpenAlgorithmProvider>(bcrypt, "BCryptOpenAlgorithmProvider");
  const auto create = SystemFunction<CreateHash>(bcrypt, "BCryptCreateHash");
  const auto hashData = SystemFunction<HashData>(bcrypt, "BCryptHashData");
  const auto finish = SystemFunction<FinishHash>(bcrypt, "BCryptFinishHash");
  const auto destroy = SystemFunction<DestroyHash>(bcrypt, "BCryptDestroyHash");
  const auto closeProvider = SystemFunction<CloseAlgorithmProvider>(bcrypt, "BCryptCloseAlgorithmProvider");
  bool ok = false;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  // All six lookups are checked before the first call, so a missing function leaves nothing opened
  // and the result false.
  if (open != nullptr && create != nullptr && hashData != nullptr && finish != nullptr && destroy != nullptr &&
      closeProvider != nullptr && Succeeded(open(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    BCRYPT_HASH_HANDLE hash = nullptr;
    // With a null object buffer of length 0, CNG allocates the hash object itself and frees it in
    // destroy.
    if (Succeeded(create(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
      ok = true;
      // The length of one call is 32 bits: larger inputs go in pieces.
      const auto* bytes = static_cast<const unsigned char*>(data);
      // An input of size 0 skips the loop, so its pointer is never read and finish gives the
      // digest of no bytes.
      while (ok && size > 0) {
        // A 2.5 GiB input goes as 1 GiB, 1 GiB and 0.5 GiB, each of which fits a ULONG.
        const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        ok = Succeeded(hashData(hash, const_cast<PUCHAR>(bytes), piece, 0));
        bytes += piece;
        size -= piece;
      }
      ok = ok && Succeeded(finish(hash, digest, static_cast<ULONG>(kSha256Size), 0));
      // Reached after a failed piece too. The hash goes before its provider, and both before
      // FreeLibrary, because these function pointers lead into bcrypt.dll.
      destroy(hash);
    }
    closeProvider(algorithm, 0);
  }
  FreeLibrary(bcrypt);
  return ok;
}
