// The machine's physical memory as the platform layer reports it, against the kernel's own figure (the
// MemTotal line of /proc/meminfo, given by the build as LF_MEMINFO; under Wine the same file through Z:).
// Wine's GlobalMemoryStatusEx counts in its own pages and may report a page less: a megabyte apart at
// most, where free memory or a count of pages would be far off.
#include "tools/platform/system_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(SystemMemory, PhysicalMemoryIsTheKernelsTotal) {
  const char* meminfo = std::getenv("LF_MEMINFO");
  ASSERT_NE(meminfo, nullptr);
  std::ifstream in(meminfo);
  ASSERT_TRUE(in) << meminfo;
  uint64_t kib = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name;
    std::string unit;
    if (fields >> name && name == "MemTotal:" && fields >> kib >> unit) {
      EXPECT_EQ(unit, "kB");
      break;
    }
  }
  ASSERT_GT(kib, 0u) << "no MemTotal line";
  const uint64_t reported = PhysicalMemoryBytes();
  const uint64_t total = kib * 1024;
  EXPECT_LE(reported > total ? reported - total : total - reported, uint64_t{1} << 20)
      << reported << " against MemTotal " << total;
}

}  // namespace
