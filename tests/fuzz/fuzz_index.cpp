// Index parser on arbitrary bytes: never crashes, and a success always describes a consistent index.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "package/index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PackageIndex index;
  std::string error;
  const bool ok = ParsePackageIndex(data, size, index, error);
  uint64_t sum = 0;
  for (const PackageEntry& entry : index.entries) {
    if (entry.offset != sum || entry.path.empty()) std::abort();
    sum += entry.size;
  }
  if (sum != index.unpackedTotal) std::abort();
  if (ok != error.empty()) std::abort();
  return 0;
}
