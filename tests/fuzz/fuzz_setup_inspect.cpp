// The reader of finished setups on arbitrary files: a file is either refused cleanly (with a reason) or
// read into facts that agree with themselves (the digest state with the bytes, the icon entries with the
// group), and `lfpack list` shows such a setup without failing in any other way than with a reason; the
// certificate-table check and the version-record reader take whatever the file holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/index.h"
#include "tools/lfpack/inspect_commands.h"
#include "tools/setup_builder/version_record.h"
#include "tools/setup_inspect/setup_inspect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  setup_inspect::SetupFacts facts;
  std::string error;
  if (!setup_inspect::ReadSetup(file, facts, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (facts.stageCount == 0 && !facts.stage.empty()) std::abort();
  if (facts.digest == setup_inspect::DigestState::kMatches &&
      (facts.storedDigest.size() != kSha256Size ||
       !std::equal(facts.storedDigest.begin(), facts.storedDigest.end(), facts.stageSha256))) {
    std::abort();
  }
  if (facts.iconGroupDamaged && !facts.icons.empty()) std::abort();
  if (facts.hasCertificateTable) {
    std::string problem;
    const bool sound =
        setup_inspect::CheckCertificateTable(file, facts.certificateOffset, facts.certificateSize, problem);
    if (sound != facts.certificateProblem.empty() || (!sound && problem != facts.certificateProblem)) std::abort();
  }
  lfpack::VersionFacts version;
  if (facts.hasVersionRecord && !lfpack::ReadVersionRecord(facts.versionRecord, version, error) && error.empty()) {
    std::abort();
  }
  PackageIndex index;
  IndexProblem refusal;
  if (!ParsePackageIndex(facts.stage.data(), facts.stage.size(), index, refusal) &&
      refusal.fault == IndexFault::kNone) {
    std::abort();
  }

  static std::FILE* sink = std::fopen("/dev/null", "wb");
  error.clear();
  if (!lfpack::ListSetup("fuzz.exe", file, sink, error) && error.empty()) std::abort();
  return 0;
}
