// The stub's run from start to end: single-instance guard, working directory, then the dump mode, the
// test-extract mode or the install run.
#pragma once

#include <cstdint>

// Returns the process exit code.
uint32_t RunStub();
