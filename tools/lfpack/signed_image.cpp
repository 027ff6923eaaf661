/*
 * Compares an executable's bytes from before and after signing, reading the headers directly and
 * the resources through peres. Each check takes ImageFacts from the signed bytes, compares them or
 * the resources with the unsigned side, and looks for the certificate table last, so a missing
 * table is reported only when nothing else was found wrong. No state is kept between calls.
 */
#include "tools/lfpack/signed_image.h"

#include "encoding/little_endian.h"
#include "package/names.h"
#include "tools/peres/peres.h"

namespace lfpack {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kLfanewOffset = 0x3C;
constexpr size_t kCoffHeaderSize = 20;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kCertificateDirectory = 4;
constexpr uint16_t kMachineAmd64 = 0x8664;

// Copies unit by unit, so each character of the name has to fit in one UTF-16 unit.
std::u16string ResourceName(const wchar_t* name) {
  std::u16string text;
  for (; *name != 0; ++name) {
    text += static_cast<char16_t>(*name);
  }
  return text;
}

// The RT_RCDATA resource named `name`, or nullptr.
const peres::Resource* FindRcdata(const std::vector<peres::Resource>& resources, const wchar_t* name) {
  for (const peres::Resource& r : resources) {
    if (r.type == peres::ResourceKey::Id(peres::kRtRcdata) && peres::KeyIsName(r.name, ResourceName(name))) {
      return &r;
    }
  }
  return nullptr;
}

bool SameResource(const peres::Resource& a, const peres::Resource& b) {
  return a.type == b.type && a.name == b.name && a.language == b.language && a.codePage == b.codePage &&
         a.data == b.data;
}

bool ReadSetupResources(const Bytes& file, std::vector<peres::Resource>& resources, std::string& problem) {
  peres::Image image;
  return peres::OpenImage(file, image, problem) && peres::ReadResources(image, resources, problem);
}

// Always four digits, highest first: 0x8664 gives 8, 6, 6, 4 at shifts 12, 8, 4, 0, and 0x14C
// becomes "0x014C".
std::string MachineText(uint16_t machine) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) {
    text += digits[(machine >> shift) & 0xF];
  }
  return text;
}

}  // namespace

// A short or unknown optional header still returns true, with the certificate fields left at 0,
// which HasCertificateTable then rejects.
bool ReadImageFacts(const Bytes& file, ImageFacts& facts) {
  facts = ImageFacts{};
  if (file.size() < kLfanewOffset + 4 || file[0] != 'M' || file[1] != 'Z') {
    return false;
  }
  const size_t pe = ReadLe32(file, kLfanewOffset);
  // The offset is compared with the size first because the subtraction is unsigned and would wrap
  // for an offset past the end.
  if (pe > file.size() || file.size() - pe < 4 + kCoffHeaderSize || file[pe] != 'P' || file[pe + 1] != 'E' ||
      file[pe + 2] != 0 || file[pe + 3] != 0) {
    return false;
  }
  facts.machine = ReadLe16(file, pe + 4);
  const size_t optionalSize = ReadLe16(file, pe + 20);
  const size_t optional = pe + 4 + kCoffHeaderSize;
  if (optionalSize < 2 || file.size() - optional < optionalSize) {
    return true;
  }
  const uint16_t magic = ReadLe16(file, optional);
  const size_t countAt = magic == kPe32Magic ? 92 : magic == kPe32PlusMagic ? 108 : 0;
  if (countAt == 0 || optionalSize < countAt + 4) {
    return true;
  }
  // For PE32+ this is 108 + 4 + 32 = 144, so the optional header must be at least 152 bytes long
  // to hold the entry.
  const size_t entry = countAt + 4 + kCertificateDirectory * 8;
  if (ReadLe32(file, optional + countAt) > kCertificateDirectory && optionalSize >= entry + 8) {
    facts.certificateOffset = ReadLe32(file, optional + entry);
    facts.certificateSize = ReadLe32(file, optional + entry + 4);
  }
  return true;
}

// Subtracting the offset from the size avoids a sum that could overflow: in a 1000-byte file,
// offset 900 passes with size 100 and fails with 101.
bool HasCertificateTable(const Bytes& file, const ImageFacts& facts) {
  // The table holds at least one WIN_CERTIFICATE header (8 bytes) and lies after the DOS header.
  return facts.certificateSize >= 8 && facts.certificateOffset >= kLfanewOffset + 4 &&
         facts.certificateOffset <= file.size() && file.size() - facts.certificateOffset >= facts.certificateSize;
}

bool CheckSignedSetup(const Bytes& before, const Bytes& after, std::string& problem) {
  std::vector<peres::Resource> old;
  std::vector<peres::Resource> now;
  std::string why;
  if (!ReadSetupResources(before, old, why)) {
    problem = "cannot be read back before signing: " + why;
    return false;
  }
  ImageFacts facts;
  // Evaluation stops at the first failure, so a header or machine mismatch adds nothing to `why`;
  // the message appends it only when filled.
  if (!ReadImageFacts(after, facts) || facts.machine != kMachineAmd64 || !ReadSetupResources(after, now, why)) {
    problem = "is no longer a 64-bit x86-64 executable whose resources can be read" + (why.empty() ? "" : ": " + why);
    return false;
  }
  // These two are compared ahead of the full list so that the message can name them; one that the
  // unsigned file lacks is skipped.
  for (const wchar_t* name : {kStageResourceName, kStageDigestResourceName}) {
    const peres::Resource* a = FindRcdata(old, name);
    const peres::Resource* b = FindRcdata(now, name);
    if (a != nullptr && (b == nullptr || !SameResource(*a, *b))) {
      std::string shown;
      for (const wchar_t* c = name; *c != 0; ++c) {
        shown += static_cast<char>(*c);
      }
      problem = "no longer holds the same " + shown + " bytes";
      return false;
    }
  }
  // Compared by position, so a changed order also counts as a change. The size test comes first
  // and keeps `now[i]` in range.
  bool same = old.size() == now.size();
  for (size_t i = 0; same && i < old.size(); ++i) {
    same = SameResource(old[i], now[i]);
  }
  if (!same) {
    problem = "has a changed resource section";
    return false;
  }
  if (!HasCertificateTable(after, facts)) {
    problem = "has no certificate table (data directory 4): it was not signed";
    return false;
  }
  return true;
}

bool CheckSignedPayloadFile(const Bytes& before, const Bytes& after, std::string& problem) {
  ImageFacts old;
  ImageFacts now;
  // The result is not needed: an original that is no image leaves its machine at 0, and the
  // comparison below uses that.
  ReadImageFacts(before, old);
  if (!ReadImageFacts(after, now)) {
    problem = "is no longer an executable image";
    return false;
  }
  if (now.machine != old.machine) {
    problem = "is now an image for machine " + MachineText(now.machine) + ", not " + MachineText(old.machine);
    return false;
  }
  if (!HasCertificateTable(after, now)) {
    problem = "has no certificate table (data directory 4): it was not signed";
    return false;
  }
  return true;
}

}  // namespace lfpack
