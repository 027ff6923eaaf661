// Whether a process id still belongs to a running process.
#pragma once

#include <cstdint>

// True only when the system says plainly that no process has the id `processId` (Windows: opening it
// fails with ERROR_INVALID_PARAMETER; POSIX: kill with signal 0 fails with ESRCH). Every other answer,
// a refusal for lack of rights included, counts as a process that still runs: false.
bool ProcessIsGone(uint32_t processId);
