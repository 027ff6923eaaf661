/*
 * Opens an executable from memory, looks up the resources a setup carries and copies what it finds
 * into one record of facts. A missing or mismatched resource is recorded as a fact, not returned
 * as a failure; ReadSetup fails only when the image or its resources cannot be read or the hash
 * cannot be computed. The certificate table is judged by a separate function, whose finding
 * ReadSetup stores as text. The facts hold copies, so they outlive the image they were read from.
 */
#include "tools/setup_inspect/setup_inspect.h"

#include <algorithm>
#include <utility>

#include "encoding/little_endian.h"
#include "package/names.h"
#include "tools/peres/peres.h"

namespace setup_inspect {

namespace {

using Bytes = std::vector<uint8_t>;
using peres::Resource;
using peres::ResourceKey;

// Three 16-bit words: a reserved 0, the type (1 for icons) and the number of entries.
constexpr size_t kGroupHeaderSize = 6;
// Two bytes shorter than an entry of an .ico file, because it ends in a 16-bit resource number
// instead of a 32-bit file offset.
constexpr size_t kGroupEntrySize = 14;

std::string Hex16(uint16_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "0x";
  // Takes the highest four bits first and keeps leading zeros, so 0x200 gives "0x0200".
  for (int shift = 12; shift >= 0; shift -= 4) {
    text += digits[(value >> shift) & 0xF];
  }
  return text;
}

const Resource* First(const std::vector<const Resource*>& found) { return found.empty() ? nullptr : found[0]; }

// The icon group IDI_APP: its entries, each with the RT_ICON resource it names.
void ReadIconGroup(const std::vector<Resource>& resources, SetupFacts& out) {
  const Resource* group =
      First(peres::FindResources(resources, ResourceKey::Id(peres::kRtGroupIcon), ResourceKey::Name(u"IDI_APP")));
  out.hasIconGroup = group != nullptr;
  if (group == nullptr) {
    return;
  }
  const Bytes& g = group->data;
  // The size test comes first: it keeps the three reads inside the data and the subtraction from
  // wrapping. Three entries need 3 * 14 = 42 bytes after the header; extra bytes behind the
  // entries are accepted.
  if (g.size() < kGroupHeaderSize || ReadLe16(g, 0) != 0 || ReadLe16(g, 2) != 1 ||
      g.size() - kGroupHeaderSize < ReadLe16(g, 4) * kGroupEntrySize) {
    out.iconGroupDamaged = true;
    return;
  }
  const size_t count = ReadLe16(g, 4);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kGroupHeaderSize + i * kGroupEntrySize;
    IconImageFacts image;
    // The entry has one byte for each side, too small for 256, which is therefore stored as 0.
    image.width = g[at] == 0 ? 256 : g[at];
    image.height = g[at + 1] == 0 ? 256 : g[at + 1];
    image.bitCount = ReadLe16(g, at + 6);
    image.listedBytes = ReadLe32(g, at + 8);
    image.id = ReadLe16(g, at + 12);
    const Resource* icon =
        First(peres::FindResources(resources, ResourceKey::Id(peres::kRtIcon), ResourceKey::Id(image.id)));
    // An entry whose image is missing stays in the list, with `present` false and a size of 0.
    image.present = icon != nullptr;
    image.bytes = icon != nullptr ? static_cast<uint32_t>(icon->data.size()) : 0;
    out.icons.push_back(image);
  }
}

}  // namespace

bool LooksLikeExecutable(const uint8_t* file, size_t size) {
  // Only the first two bytes are looked at, so a true result does not mean that ReadSetup will
  // accept the file.
  return size >= 2 && ReadLe16(file) == peres::kDosSignature;
}

// `file` is taken by value and moved into the image, which spares a second copy when the caller
// moves it in. After a false return `out` may be partly filled.
bool ReadSetup(std::vector<uint8_t> file, SetupFacts& out, std::string& error) {
  out = SetupFacts{};
  peres::Image image;
  std::vector<Resource> resources;
  if (!peres::OpenImage(std::move(file), image, error) || !peres::ReadResources(image, resources, error)) {
    return false;
  }
  const ResourceKey rcdata = ResourceKey::Id(peres::kRtRcdata);
  const std::vector<const Resource*> stages =
      peres::FindResources(resources, rcdata, ResourceKey::Name(SharedName(kStageResourceName)));
  out.stageCount = stages.size();
  if (!stages.empty()) {
    out.stage = stages[0]->data;
    if (!Sha256(out.stage.data(), out.stage.size(), out.stageSha256)) {
      error = "the system cannot compute SHA-256";
      return false;
    }
  }
  const Resource* digest =
      First(peres::FindResources(resources, rcdata, ResourceKey::Name(SharedName(kStageDigestResourceName))));
  if (digest != nullptr) {
    out.storedDigest = digest->data;
    // Without a STAGE no hash was computed, so a stored digest then counts as differing. The size
    // is tested before the comparison, which would otherwise run past the 32 bytes of the hash.
    const bool same = !stages.empty() && digest->data.size() == kSha256Size &&
                      std::equal(digest->data.begin(), digest->data.end(), out.stageSha256);
    out.digest = same ? DigestState::kMatches : DigestState::kDiffers;
  }
  const Resource* version =
      First(peres::FindResources(resources, ResourceKey::Id(peres::kRtVersion), ResourceKey::Id(1)));
  out.hasVersionRecord = version != nullptr;
  if (version != nullptr) {
    out.versionRecord = version->data;
  }
  ReadIconGroup(resources, out);
  out.certificateOffset = image.headers.certificateOffset;
  out.certificateSize = image.headers.certificateSize;
  // One nonzero field is enough, so a half-filled directory entry is reported as a problem instead
  // of passing for an unsigned setup.
  out.hasCertificateTable = out.certificateOffset != 0 || out.certificateSize != 0;
  if (out.hasCertificateTable) {
    // The result is not needed here: `certificateProblem` stays empty exactly when the table is
    // sound.
    CheckCertificateTable(image.file, out.certificateOffset, out.certificateSize, out.certificateProblem);
  }
  return true;
}

bool CheckCertificateTable(const std::vector<uint8_t>& file, uint32_t offset, uint32_t size, std::string& problem) {
  // Unlike the other data directories, this one gives a file offset, not a memory address, so it
  // can be compared with the file directly.
  if (size < peres::kCertificateHeaderSize || offset < peres::kDosHeaderSize) {
    problem = "data directory 4 does not describe a certificate table";
    return false;
  }
  if (offset % 8 != 0) {
    problem = "the certificate table does not start on an 8-byte boundary";
    return false;
  }
  // Added in 64 bits: 0xFFFFFFF8 + 0x10 would wrap to 8 in 32 bits and look like an end inside the
  // file.
  const uint64_t end = static_cast<uint64_t>(offset) + size;
  if (end != file.size()) {
    problem = end > file.size() ? "the certificate table runs past the end of the file"
                                : "the certificate table does not end the file (" + std::to_string(file.size() - end) +
                                      " bytes follow it)";
    return false;
  }
  // `end` equals the file size by now, so narrowing it to size_t loses nothing.
  const peres::CertificateFinding f = peres::CheckCertificateEntries(file, offset, static_cast<size_t>(end));
  switch (f.fault) {
    case peres::CertificateFault::kNone:
      return true;
    case peres::CertificateFault::kHeaderCut:
      problem = "the certificate table ends inside a WIN_CERTIFICATE header";
      break;
    case peres::CertificateFault::kLength:
      problem = "a WIN_CERTIFICATE length (" + std::to_string(f.length) + ") does not fit the certificate table";
      break;
    case peres::CertificateFault::kRevision:
      problem = "a WIN_CERTIFICATE has revision " + Hex16(f.revision) + ", not 0x0200";
      break;
    case peres::CertificateFault::kType:
      problem = "a WIN_CERTIFICATE has type " + Hex16(f.type) + ", not 0x0002 (PKCS#7 signed data)";
      break;
    case peres::CertificateFault::kPadding:
      problem = "a WIN_CERTIFICATE is not padded with zeros to 8 bytes within the certificate table";
      break;
  }
  return false;
}

std::string HexDigest(const uint8_t* digest, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    // High half first, so the byte 0x0A becomes "0a" and the text has two digits for each byte.
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 0xF];
  }
  return text;
}

}  // namespace setup_inspect
