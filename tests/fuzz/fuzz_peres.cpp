// The resource-section reader and writer on arbitrary executables: a file is either refused cleanly or
// rewritten into an image that the reader opens again and that holds the same resources (the writer
// sorts them, so both sides are compared in the loader's order).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "tools/peres/peres.h"

namespace {

void SortInLoaderOrder(std::vector<peres::Resource>& resources) {
  std::stable_sort(resources.begin(), resources.end(), [](const peres::Resource& a, const peres::Resource& b) {
    if (!(a.type == b.type)) return peres::KeyLess(a.type, b.type);
    if (!(a.name == b.name)) return peres::KeyLess(a.name, b.name);
    return a.language < b.language;
  });
}

bool SameResources(std::vector<peres::Resource> a, std::vector<peres::Resource> b) {
  if (a.size() != b.size()) return false;
  SortInLoaderOrder(a);
  SortInLoaderOrder(b);
  for (size_t i = 0; i < a.size(); ++i) {
    // Names compare as the loader compares them; the writer keeps their spelling.
    if (!(a[i].type == b[i].type) || !(a[i].name == b[i].name) || a[i].type.name != b[i].type.name ||
        a[i].name.name != b[i].name.name || a[i].language != b[i].language || a[i].codePage != b[i].codePage ||
        a[i].data != b[i].data) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  peres::Image image;
  std::string error;
  if (!peres::OpenImage(std::vector<uint8_t>(data, data + size), image, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::vector<peres::Resource> resources;
  if (!peres::ReadResources(image, resources, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::vector<uint8_t> rewritten;
  bool removedSignature = false;
  if (!peres::WriteImage(image, resources, rewritten, removedSignature, error)) {
    if (error.empty()) std::abort();
    return 0;  // e.g. two resources with one type, name and language
  }
  peres::Image again;
  std::vector<peres::Resource> readBack;
  if (!peres::OpenImage(rewritten, again, error) || !peres::ReadResources(again, readBack, error)) std::abort();
  if (!SameResources(resources, readBack)) std::abort();
  // The rewrite of the rewrite is the same bytes: the layout depends only on the resources.
  std::vector<uint8_t> twice;
  if (!peres::WriteImage(again, readBack, twice, removedSignature, error) || removedSignature) std::abort();
  if (twice != rewritten) std::abort();
  return 0;
}
