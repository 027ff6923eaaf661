// The machine's physical memory as the platform layer reports it, against the kernel's own figure (the
// MemTotal line of /proc/meminfo, given by the build as LF_MEMINFO; under Wine the same file through Z:).
#include "platform/system_memory.h"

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
  EXPECT_EQ(PhysicalMemoryBytes(), kib * 1024);
}

}  // namespace
