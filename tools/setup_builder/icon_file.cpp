/*
 * Takes the images out of an .ico file's bytes and swaps them into a resource list in place of one
 * icon group. ParseIconFile checks the directory and copies each image into an IconImage;
 * ReplaceIconGroup gives those images new numbers and builds the group directory that refers to
 * them. Both put the reason in `error` when they return false, and their output may then be half
 * changed: the old group may already be gone, so the caller must drop the list.
 */
#include "tools/setup_builder/icon_file.h"

#include <algorithm>

#include "encoding/little_endian.h"

namespace lfpack {

namespace {

using Bytes = std::vector<uint8_t>;
using peres::Resource;
using peres::ResourceKey;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kFileEntrySize = 16;   // directory entry of an .ico file
// Both entries share 8 bytes and a 4-byte size; a 4-byte file offset then makes 16, a 2-byte image
// number 14.
constexpr size_t kGroupEntrySize = 14;  // directory entry of an icon group resource

}  // namespace

bool ParseIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>& images, std::string& error) {
  images.clear();
  if (file.size() < 6 || ReadLe16(file, 0) != 0 || ReadLe16(file, 2) != 1) {
    error = "not an icon file";
    return false;
  }
  const size_t count = ReadLe16(file, 4);
  if (count == 0) {
    error = "the icon file holds no image";
    return false;
  }
  if (6 + count * kFileEntrySize > file.size()) {
    error = "the icon file's directory is cut off";
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    const size_t e = 6 + i * kFileEntrySize;
    const uint32_t size = ReadLe32(file, e + 8);
    const uint32_t offset = ReadLe32(file, e + 12);
    // Added in 64 bits, since an offset and size near 4 GiB would wrap in 32 and pass. With two
    // images the directory ends at 6 + 2 * 16 = 38, the lowest offset accepted.
    if (size == 0 || offset < 6 + count * kFileEntrySize || static_cast<uint64_t>(offset) + size > file.size()) {
      error = "icon image " + std::to_string(i + 1) + " lies outside the icon file";
      return false;
    }
    IconImage image;
    std::copy(file.begin() + static_cast<std::ptrdiff_t>(e), file.begin() + static_cast<std::ptrdiff_t>(e + 8),
              image.entry);
    image.data.assign(file.begin() + offset, file.begin() + offset + size);
    // The signature, the first chunk's length and type, and its 13 data bytes: 29 at least. Only
    // the signature is compared.
    const bool png = size >= 8 + 8 + 13 && std::equal(kPngSignature, kPngSignature + 8, image.data.begin());
    const uint32_t headerSize = size >= 4 ? ReadLe32(image.data, 0) : 0;
    // The sizes of BITMAPINFOHEADER and its V4 and V5 forms; something must follow the header.
    const bool bmp = (headerSize == 40 || headerSize == 108 || headerSize == 124) && size > headerSize;
    if (!png && !bmp) {
      error = "icon image " + std::to_string(i + 1) + " is neither a PNG nor a BMP image";
      return false;
    }
    images.push_back(std::move(image));
  }
  return true;
}

bool ReplaceIconGroup(std::vector<Resource>& resources, const std::vector<IconImage>& images, std::string& error) {
  auto group = std::find_if(resources.begin(), resources.end(), [](const Resource& r) {
    return r.type == ResourceKey::Id(peres::kRtGroupIcon) && peres::KeyIsName(r.name, u"IDI_APP");
  });
  if (group == resources.end()) {
    error = "the stub has no icon group IDI_APP";
    return false;
  }
  // Copied, because erase_if below invalidates `group`.
  const uint16_t language = group->language;
  const ResourceKey groupName = group->name;
  // The images the old group lists are removed with it.
  std::vector<uint16_t> oldImages;
  const Bytes& old = group->data;
  if (old.size() >= 6) {
    const size_t count = ReadLe16(old, 4);
    // Stops at the last whole entry: 40 bytes that claim three images give two, as the third would
    // end at 48.
    for (size_t i = 0; i < count && 6 + (i + 1) * kGroupEntrySize <= old.size(); ++i) {
      oldImages.push_back(ReadLe16(old, 6 + i * kGroupEntrySize + 12));
    }
  }
  std::erase_if(resources, [&](const Resource& r) {
    if (r.type == ResourceKey::Id(peres::kRtGroupIcon) && r.name == groupName && r.language == language) {
      return true;
    }
    return r.type == ResourceKey::Id(peres::kRtIcon) && !r.name.isName && r.language == language &&
           std::find(oldImages.begin(), oldImages.end(), r.name.id) != oldImages.end();
  });
  Bytes directory;
  AppendLe16(directory, 0);
  AppendLe16(directory, 1);
  AppendLe16(directory, static_cast<uint16_t>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const uint16_t number = static_cast<uint16_t>(i + 1);
    // The old group's images are already erased, and those added here have lower numbers, so a
    // match is an icon the old group did not list.
    const bool taken = std::any_of(resources.begin(), resources.end(), [&](const Resource& r) {
      return r.type == ResourceKey::Id(peres::kRtIcon) && r.name == ResourceKey::Id(number) && r.language == language;
    });
    if (taken) {
      error = "icon image number " + std::to_string(number) + " belongs to another icon group of the stub";
      return false;
    }
    directory.insert(directory.end(), images[i].entry, images[i].entry + 8);
    const size_t at = directory.size();
    directory.resize(at + 4);
    WriteLe32(directory, at, static_cast<uint32_t>(images[i].data.size()));
    AppendLe16(directory, number);
    resources.push_back(
        Resource{ResourceKey::Id(peres::kRtIcon), ResourceKey::Id(number), language, 0, images[i].data});
  }
  resources.push_back(Resource{ResourceKey::Id(peres::kRtGroupIcon), groupName, language, 0, directory});
  return true;
}

}  // namespace lfpack
