// Icon files (.ico) and the icon group IDI_APP: judging an icon file, and putting its images into a
// stub's resources in place of the group's old ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/peres/peres.h"

namespace lfpack {

// One image of an icon file: the first 8 bytes of its directory entry (width, height, colour count,
// reserved, planes, bits per pixel), which the group entry repeats, and the image itself (PNG, or a BMP
// without its file header).
struct IconImage {
  uint8_t entry[8] = {};
  std::vector<uint8_t> data;
};

// Judges an .ico file and gives its images in file order. Refuses a file that is not an icon file, one
// that holds no image, and one whose images lie outside it or are neither PNG nor BMP.
bool ParseIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>& images, std::string& error);

// Replaces the icon group IDI_APP of `resources` and the images it lists by `images`, numbered from 1 in
// the group's language. Refuses a stub without the group, and image numbers another group holds.
bool ReplaceIconGroup(std::vector<peres::Resource>& resources, const std::vector<IconImage>& images,
                      std::string& error);

}  // namespace lfpack
