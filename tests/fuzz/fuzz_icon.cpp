// The icon-file parser on arbitrary bytes: a refusal says why; an accepted file gives as many images as
// its directory lists, each exactly the bytes its entry points at, and they make an icon group that the
// resource writer accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/setup_builder/icon_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  std::vector<lfpack::IconImage> images;
  std::string error;
  if (!lfpack::ParseIconFile(file, images, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const size_t count = static_cast<size_t>(data[4] | data[5] << 8);
  if (images.empty() || images.size() != count) std::abort();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = data + 6 + i * 16;
    const uint32_t bytes = entry[8] | entry[9] << 8 | entry[10] << 16 | static_cast<uint32_t>(entry[11]) << 24;
    const uint32_t offset = entry[12] | entry[13] << 8 | entry[14] << 16 | static_cast<uint32_t>(entry[15]) << 24;
    if (images[i].data.size() != bytes || std::memcmp(images[i].entry, entry, 8) != 0 ||
        std::memcmp(images[i].data.data(), data + offset, bytes) != 0) {
      std::abort();
    }
  }
  using peres::ResourceKey;
  std::vector<peres::Resource> resources = {
      {ResourceKey::Id(peres::kRtGroupIcon), ResourceKey::Name(u"IDI_APP"), 0x409, 0, {0, 0, 1, 0, 0, 0}}};
  if (!lfpack::ReplaceIconGroup(resources, images, error)) std::abort();
  std::vector<uint8_t> section;
  if (!peres::BuildResourceSection(resources, 0x1000, section, error)) std::abort();
  return 0;
}
