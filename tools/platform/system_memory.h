// The memory of the machine, for tools that size their work to it (lfpack lowers its thread count so
// that the encoder's memory stays within a share of it, and refuses work that cannot fit at all).
//
// A process may be given less than the machine holds: a container's memory control group on Linux, a job
// object with a memory limit on Windows. Past that limit the kernel ends the process (on Linux without a
// word: exit 137 from the out-of-memory killer), so the memory a tool may count on is the smaller of the
// two.
#pragma once

#include <cstdint>
#include <filesystem>

// The machine's physical memory in bytes; 0 when the system does not tell.
uint64_t PhysicalMemoryBytes();

// The memory limit of the control group this process runs in, read from the files of the tree below
// `root` ("/" on a running system; tests point it at a tree of their own): the process's groups from
// proc/self/cgroup, the mount points of their hierarchies from proc/self/mountinfo (else the usual
// sys/fs/cgroup and sys/fs/cgroup/memory), and then the smallest limit from the process's group up to
// the hierarchy's root: memory.max of the unified hierarchy (cgroup v2; "max" is no limit) and
// memory.limit_in_bytes of the memory controller's hierarchy (cgroup v1, whose "no limit" is a number
// near 2^63 and is ignored). Missing or unreadable files set no limit. 0 when there is none.
uint64_t ControlGroupMemoryLimit(const std::filesystem::path& root = "/");

// The limit the system puts on this process's memory (Linux: ControlGroupMemoryLimit(); Windows: the
// process or job memory limit of the job object it runs in, where one is set); 0 when there is none.
uint64_t ProcessMemoryLimit();

// The memory this process may count on: the smaller of the physical memory and ProcessMemoryLimit();
// 0 when neither is known.
uint64_t UsableMemoryBytes();
