// The version-record editor on arbitrary records: a refusal says why; an accepted record is written back
// byte for byte when nothing changes, and editing is idempotent (the same changes on the edited record
// give the same bytes). The first input byte picks the changes, the rest is the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/setup_builder/version_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const std::vector<uint8_t> record(data + 1, data + size);
  lfpack::VersionChanges changes;
  if (pick & 1) {
    changes.setNumbers = true;
    changes.numbers[0] = pick;
    changes.numbers[3] = 0xFFFF;
  }
  if (pick & 2) changes.strings.emplace_back(u"FileVersion", u"1.2.3.4");
  if (pick & 4) changes.strings.emplace_back(u"ProductName", u"\u5362\u95e8\u798f\u5fb7");
  if (pick & 8) changes.strings.emplace_back(u"Comments", u"");
  if (pick & 16) changes.strings.emplace_back(u"CompanyName", std::u16string(pick, u'x'));

  std::vector<uint8_t> edited;
  std::string error;
  if (!lfpack::EditVersionRecord(record, changes, edited, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (edited.size() > 0xFFFF) std::abort();
  std::vector<uint8_t> again;
  if (!lfpack::EditVersionRecord(edited, changes, again, error) || again != edited) std::abort();
  std::vector<uint8_t> unchanged;
  if (!lfpack::EditVersionRecord(edited, lfpack::VersionChanges{}, unchanged, error) || unchanged != edited) {
    std::abort();
  }
  return 0;
}
