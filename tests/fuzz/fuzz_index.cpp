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

void CheckConsistent(const PackageIndex& index, bool ok, const IndexProblem& problem) {
  uint64_t sum = 0;
  for (const PackageEntry& entry : index.entries) {
    if (entry.offset != sum || entry.path.empty()) std::abort();
    if (entry.size > UINT64_MAX - sum) std::abort();  // the sizes add up within 64 bits
    sum += entry.size;
  }
  if (sum != index.unpackedTotal) std::abort();
  // (The problem starts empty.) A refusal names a fault of the parser's, and only a refused path comes
  // with it; a success leaves the problem alone.
  if (ok != (problem.fault == IndexFault::kNone) || problem.fault == IndexFault::kCannotOpen) std::abort();
  if (problem.fault != IndexFault::kBadPath && !problem.path.empty()) std::abort();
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
  IndexProblem problem;
  const bool ok = ParsePackageIndex(data, size, index, problem);
  CheckConsistent(index, ok, problem);

  // The input as a file that ends inside its index (kept small enough to fill with zeros here).
  if (!ok && problem.fault == IndexFault::kTruncated) {
    const uint64_t needed = kHeaderSize + static_cast<uint64_t>(ReadLe32(data + kIndexSizeOffset));
    if (needed <= (size_t{1} << 20)) {
      std::vector<uint8_t> zeroFilled(data, data + size);
      zeroFilled.resize(static_cast<size_t>(needed), 0);
      PackageIndex want;
      IndexProblem wantProblem;
      const bool wantOk = ParsePackageIndex(zeroFilled.data(), zeroFilled.size(), want, wantProblem);
      PackageIndex got;
      IndexProblem gotProblem;
      const bool gotOk = ParsePackageIndexHeld(data, size, needed, got, gotProblem);
      if (gotOk != wantOk || !(gotProblem == wantProblem) || !Same(got, want)) std::abort();
      CheckConsistent(got, gotOk, gotProblem);
    }
  }
  return 0;
}
