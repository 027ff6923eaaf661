// The machine's physical memory as the platform layer reports it, against the kernel's own figure (the
// MemTotal line of /proc/meminfo, given by the build as LF_MEMINFO; under Wine the same file through Z:).
// Wine's GlobalMemoryStatusEx counts in its own pages and may report a page less: a megabyte apart at
// most, where free memory or a count of pages would be far off.
//
// The control group's limit is read from trees of files made here as the kernel shows them (the same
// reader runs in both builds), and the memory a process may count on is the smaller of the two.
#include "tools/platform/system_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The test needs LF_MEMINFO in its environment and fails without it, rather than passing
// unchecked.
TEST(SystemMemory, PhysicalMemoryIsTheKernelsTotal) {
  const char* meminfo = std::getenv("LF_MEMINFO");
  // Checked before use, because a null name must not reach the stream's constructor.
  ASSERT_NE(meminfo, nullptr);
  std::ifstream in(meminfo);
  ASSERT_TRUE(in) << meminfo;
  // Stays zero until the MemTotal line is read, which is how the check after the loop notices a
  // file without one.
  uint64_t kib = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name;
    std::string unit;
    // The order of the conditions matters: the name is compared before a number is extracted, so
    // other lines leave kib untouched. The colon belongs to the name because extraction stops only
    // at white space.
    if (fields >> name && name == "MemTotal:" && fields >> kib >> unit) {
      EXPECT_EQ(unit, "kB");
      break;
    }
  }
  ASSERT_GT(kib, 0u) << "no MemTotal line";
  const uint64_t reported = PhysicalMemoryBytes();
  // The kernel's "kB" here means 1024 bytes.
  const uint64_t total = kib * 1024;
  // Both values are unsigned, so the smaller is taken from the larger; a plain difference would
  // wrap to a huge number when the report is a page less. The tolerance is 1048576 bytes.
  EXPECT_LE(reported > total ? reported - total : total - reported, uint64_t{1} << 20)
      << reported << " against MemTotal " << total;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// The files of a fake system root: proc/self/cgroup, proc/self/mountinfo, the groups' limit files.
constexpr char kV2Line[] = "0::/user.slice/ci.scope/job\n";
// In a mountinfo line the fourth field is the directory of the file system that is mounted, the
// fifth is the mount point, and the type and options follow the lone dash.
constexpr char kV2Mount[] =
    "24 29 0:22 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
// A mixed system: the memory controller has its own v1 group, and the "0::" line gives the v2
// group, here the root. The pids and systemd lines are there to be passed over.
constexpr char kV1Lines[] = "12:pids:/\n4:memory:/process_api/abc\n1:name=systemd:/\n0::/\n";
// Three mounts lie under one directory, so the memory controller's has to be picked by its type
// and options.
constexpr char kV1Mounts[] =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// This is 2^63 - 4096, the largest signed 64-bit value rounded down to a 4 KiB page. The case with
// 64 KiB pages uses 2^63 - 65536, and both must read as no limit.
constexpr char kV1NoLimit[] = "9223372036854771712\n";

TEST(SystemMemory, ControlGroupLimitIsTheSmallestAlongTheProcesssPath) {
  struct Case {
    const char* what;
    // Pairs of a path relative to the fake root and the file's content.
    Files files;
    // In bytes; 0 means that no limit applies, not a limit of zero.
    uint64_t limit;
  };
  // Two cases depend on details of mountinfo. A space in a mount point is written as \040, so that
  // file system is looked for under "mnt/cg two" and gives 2000, not the 1000 at the usual place.
  // Where /docker/c1 is mounted as the root, that prefix comes off the group's path
  // /docker/c1/inner, and the search runs from sys/fs/cgroup/inner up to sys/fs/cgroup.
  const Case cases[] = {
      {"v2: the smallest from the group up",
       {{"proc/self/cgroup", kV2Line},
        {"proc/self/mountinfo", kV2Mount},
        {"sys/fs/cgroup/user.slice/memory.max", "8589934592\n"},
        {"sys/fs/cgroup/user.slice/ci.scope/memory.max", "734003200\n"},
        {"sys/fs/cgroup/user.slice/ci.scope/job/memory.max", "max\n"}},
       734003200},
      {"v2: the process's own group",
       {{"proc/self/cgroup", kV2Line},
        {"proc/self/mountinfo", kV2Mount},
        {"sys/fs/cgroup/user.slice/memory.max", "max\n"},
        {"sys/fs/cgroup/user.slice/ci.scope/memory.max", "734003200\n"},
        {"sys/fs/cgroup/user.slice/ci.scope/job/memory.max", "104857600\n"}},
       104857600},
      {"v2: the top of the path",
       {{"proc/self/cgroup", kV2Line},
        {"proc/self/mountinfo", kV2Mount},
        {"sys/fs/cgroup/user.slice/memory.max", "5000\n"},
        {"sys/fs/cgroup/user.slice/ci.scope/job/memory.max", "6000\n"}},
       5000},
      {"v2: max everywhere",
       {{"proc/self/cgroup", kV2Line},
        {"proc/self/mountinfo", kV2Mount},
        {"sys/fs/cgroup/user.slice/memory.max", "max\n"},
        {"sys/fs/cgroup/user.slice/ci.scope/job/memory.max", "max\n"}},
       0},
      {"v2: no mountinfo, the usual mount point",
       {{"proc/self/cgroup", kV2Line}, {"sys/fs/cgroup/user.slice/ci.scope/memory.max", "734003200\n"}},
       734003200},
      {"v2: mounted elsewhere; the usual place is not read",
       {{"proc/self/cgroup", kV2Line},
        {"proc/self/mountinfo", "41 31 0:38 / /mnt/cg\\040two rw - cgroup2 none rw\n"},
        {"sys/fs/cgroup/user.slice/memory.max", "1000\n"},
        {"mnt/cg two/user.slice/ci.scope/memory.max", "2000\n"}},
       2000},
      {"v2: a container's own group mounted as the root",
       {{"proc/self/cgroup", "0::/docker/c1/inner\n"},
        {"proc/self/mountinfo", "24 29 0:22 /docker/c1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"sys/fs/cgroup/memory.max", "734003200\n"},
        {"sys/fs/cgroup/inner/memory.max", "max\n"}},
       734003200},
      {"v2: a group namespace's root",
       {{"proc/self/cgroup", "0::/\n"}, {"proc/self/mountinfo", kV2Mount}, {"sys/fs/cgroup/memory.max", "65536\n"}},
       65536},
      {"v1: the memory controller's group",
       {{"proc/self/cgroup", kV1Lines},
        {"proc/self/mountinfo", kV1Mounts},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", kV1NoLimit},
        {"sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", kV1NoLimit},
        {"sys/fs/cgroup/memory/process_api/abc/memory.limit_in_bytes", "734003200\n"}},
       734003200},
      {"v1: a parent's limit",
       {{"proc/self/cgroup", kV1Lines},
        {"proc/self/mountinfo", kV1Mounts},
        {"sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", "1073741824\n"},
        {"sys/fs/cgroup/memory/process_api/abc/memory.limit_in_bytes", kV1NoLimit}},
       1073741824},
      {"v1: no limit anywhere (64 KiB pages too)",
       {{"proc/self/cgroup", kV1Lines},
        {"proc/self/mountinfo", kV1Mounts},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", kV1NoLimit},
        {"sys/fs/cgroup/memory/process_api/abc/memory.limit_in_bytes", "9223372036854710272\n"}},
       0},
      {"v1: the controller beside another, no mountinfo",
       {{"proc/self/cgroup", "3:cpu,memory:/g\n"}, {"sys/fs/cgroup/memory/g/memory.limit_in_bytes", "4096\n"}},
       4096},
      {"v1: the controller's mount by its options",
       {{"proc/self/cgroup", "3:cpu,memory:/g\n"},
        {"proc/self/mountinfo", "35 31 0:32 / /sys/fs/cgroup/cpu,memory rw - cgroup cgroup rw,cpu,memory\n"},
        {"sys/fs/cgroup/memory/g/memory.limit_in_bytes", "4096\n"},
        {"sys/fs/cgroup/cpu,memory/g/memory.limit_in_bytes", "8192\n"}},
       8192},
      {"v1 and v2 both limited: the smaller",
       {{"proc/self/cgroup", "4:memory:/a\n0::/b\n"},
        {"sys/fs/cgroup/memory/a/memory.limit_in_bytes", "300000\n"},
        {"sys/fs/cgroup/b/memory.max", "200000\n"}},
       200000},
      {"the memory line of another controller is not read",
       {{"proc/self/cgroup", "4:memoryx:/a\n"}, {"sys/fs/cgroup/memory/a/memory.limit_in_bytes", "300000\n"}},
       0},
      {"unreadable numbers set no limit",
       {{"proc/self/cgroup", kV2Line},
        {"sys/fs/cgroup/user.slice/memory.max", "12abc\n"},
        {"sys/fs/cgroup/user.slice/ci.scope/memory.max", "-5\n"},
        {"sys/fs/cgroup/user.slice/ci.scope/job/memory.max", "\n"},
        {"sys/fs/cgroup/memory.max", "99999999999999999999999\n"}},
       0},
      {"a group with no limit files", {{"proc/self/cgroup", kV2Line}, {"proc/self/mountinfo", kV2Mount}}, 0},
      {"no cgroup file", {{"sys/fs/cgroup/memory.max", "4096\n"}}, 0},
      {"an empty tree", {}, 0},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so files of an earlier one cannot supply a limit to the next.
    lftest::TempDir dir;
    // With an empty path the files below would be written relative to the current directory.
    ASSERT_FALSE(dir.Path().empty());
    const fs::path root(dir.Path());
    for (const auto& [name, content] : c.files) {
      const fs::path file = root / fs::u8path(name);
      // Opening a stream for writing does not create missing parent directories.
      fs::create_directories(file.parent_path());
      // The temporary stream closes at the end of the statement, so the content is on disk before
      // the reader runs. Binary mode keeps "\n" from becoming "\r\n" on the Windows build.
      std::ofstream(file, std::ios::binary) << content;
    }
    EXPECT_EQ(ControlGroupMemoryLimit(root), c.limit) << c.what;
  }
}

// The memory a process may count on: the physical memory, lowered by the system's limit on it.
TEST(SystemMemory, UsableMemoryIsThePhysicalMemoryWithinTheProcesssLimit) {
  const uint64_t physical = PhysicalMemoryBytes();
  const uint64_t limit = ProcessMemoryLimit();
  ASSERT_GT(physical, 0u);
  // A limit of 0 stands for none and must be set apart, since a plain minimum would then give 0.
  // With 8 GiB of memory, a limit of 734003200 gives 734003200, and one of 16 GiB gives the 8 GiB.
  EXPECT_EQ(UsableMemoryBytes(), limit == 0 ? physical : std::min(physical, limit));
}

}  // namespace
