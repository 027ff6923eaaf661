// Index parser on arbitrary bytes: never crashes, and a success always describes a consistent index. An
// index cut short is judged the same whether the missing bytes are zeros in memory or only counted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/format.h"
#include "package/index.h"

namespace {

void CheckConsistent(const PackageIndex& index, bool ok, const std::string& error) {
  uint64_t sum = 0;
  for (const PackageEntry& entry : index.entries) {
    if (entry.offset != sum || entry.path.empty()) std::abort();
    if (entry.size > UINT64_MAX - sum) std::abort();  // the sizes add up within 64 bits
    sum += entry.size;
  }
  if (sum != index.unpackedTotal) std::abort();
  if (ok != error.empty()) std::abort();
}

bool Same(const PackageIndex& a, const PackageIndex& b) {
  if (a.dictProp != b.dictProp || a.dataOffset != b.dataOffset || a.packedSize != b.packedSize ||
      a.unpackedTotal != b.unpackedTotal || a.entries.size() != b.entries.size()) {
    return false;
  }
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const PackageEntry& x = a.entries[i];
    const PackageEntry& y = b.entries[i];
    if (x.path != y.path || x.size != y.size || x.offset != y.offset || x.flags != y.flags) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PackageIndex index;
  std::string error;
  const bool ok = ParsePackageIndex(data, size, index, error);
  CheckConsistent(index, ok, error);

  // The input as a file that ends inside its index (kept small enough to fill with zeros here).
  if (!ok && error == "索引被截断") {
    const uint64_t needed = kHeaderSize + static_cast<uint64_t>(ReadLe32(data + kIndexSizeOffset));
    if (needed <= (size_t{1} << 20)) {
      std::vector<uint8_t> zeroFilled(data, data + size);
      zeroFilled.resize(static_cast<size_t>(needed), 0);
      PackageIndex want;
      std::string wantError;
      const bool wantOk = ParsePackageIndex(zeroFilled.data(), zeroFilled.size(), want, wantError);
      PackageIndex got;
      std::string gotError;
      const bool gotOk = ParsePackageIndexHeld(data, size, needed, got, gotError);
      if (gotOk != wantOk || gotError != wantError || !Same(got, want)) std::abort();
      CheckConsistent(got, gotOk, gotError);
    }
  }
  return 0;
}
