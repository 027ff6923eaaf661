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

constexpr size_t kGroupHeaderSize = 6;
constexpr size_t kGroupEntrySize = 14;
constexpr size_t kCertificateHeaderSize = 8;
constexpr uint16_t kCertificateRevision = 0x0200;
constexpr uint16_t kCertificateTypePkcsSignedData = 0x0002;

// A name the stub and the builder share, as a resource name (its characters are ASCII).
std::u16string SharedName(const wchar_t* name) {
  std::u16string text;
  for (; *name != 0; ++name) {
    text += static_cast<char16_t>(*name);
  }
  return text;
}

std::string Hex16(uint16_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "0x";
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
  if (g.size() < kGroupHeaderSize || ReadLe16(g, 0) != 0 || ReadLe16(g, 2) != 1 ||
      g.size() - kGroupHeaderSize < ReadLe16(g, 4) * kGroupEntrySize) {
    out.iconGroupDamaged = true;
    return;
  }
  const size_t count = ReadLe16(g, 4);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kGroupHeaderSize + i * kGroupEntrySize;
    IconImageFacts image;
    image.width = g[at] == 0 ? 256 : g[at];
    image.height = g[at + 1] == 0 ? 256 : g[at + 1];
    image.bitCount = ReadLe16(g, at + 6);
    image.listedBytes = ReadLe32(g, at + 8);
    image.id = ReadLe16(g, at + 12);
    const Resource* icon = First(peres::FindResources(resources, ResourceKey::Id(peres::kRtIcon),
                                                      ResourceKey::Id(image.id)));
    image.present = icon != nullptr;
    image.bytes = icon != nullptr ? static_cast<uint32_t>(icon->data.size()) : 0;
    out.icons.push_back(image);
  }
}

}  // namespace

bool LooksLikeExecutable(const uint8_t* file, size_t size) { return size >= 2 && file[0] == 'M' && file[1] == 'Z'; }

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
  peres::CertificateDirectory(image, out.certificateOffset, out.certificateSize);
  out.hasCertificateTable = out.certificateOffset != 0 || out.certificateSize != 0;
  if (out.hasCertificateTable) {
    CheckCertificateTable(image.file, out.certificateOffset, out.certificateSize, out.certificateProblem);
  }
  return true;
}

bool CheckCertificateTable(const std::vector<uint8_t>& file, uint32_t offset, uint32_t size, std::string& problem) {
  if (size < kCertificateHeaderSize || offset < 0x40) {
    problem = "data directory 4 does not describe a certificate table";
    return false;
  }
  if (offset % 8 != 0) {
    problem = "the certificate table does not start on an 8-byte boundary";
    return false;
  }
  const uint64_t end = static_cast<uint64_t>(offset) + size;
  if (end != file.size()) {
    problem = end > file.size() ? "the certificate table runs past the end of the file"
                                : "the certificate table does not end the file (" +
                                      std::to_string(file.size() - end) + " bytes follow it)";
    return false;
  }
  size_t at = offset;
  while (at < end) {
    if (end - at < kCertificateHeaderSize) {
      problem = "the certificate table ends inside a WIN_CERTIFICATE header";
      return false;
    }
    const uint32_t length = ReadLe32(file, at);
    const uint16_t revision = ReadLe16(file, at + 4);
    const uint16_t type = ReadLe16(file, at + 6);
    if (length <= kCertificateHeaderSize || length > end - at) {
      problem = "a WIN_CERTIFICATE length (" + std::to_string(length) + ") does not fit the certificate table";
      return false;
    }
    if (revision != kCertificateRevision) {
      problem = "a WIN_CERTIFICATE has revision " + Hex16(revision) + ", not 0x0200";
      return false;
    }
    if (type != kCertificateTypePkcsSignedData) {
      problem = "a WIN_CERTIFICATE has type " + Hex16(type) + ", not 0x0002 (PKCS#7 signed data)";
      return false;
    }
    const uint64_t next = at + ((static_cast<uint64_t>(length) + 7) & ~uint64_t{7});
    if (next > end) {
      problem = "the last WIN_CERTIFICATE is not padded to 8 bytes within the certificate table";
      return false;
    }
    at = static_cast<size_t>(next);
  }
  return true;
}

std::string HexDigest(const uint8_t* digest, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 0xF];
  }
  return text;
}

}  // namespace setup_inspect
