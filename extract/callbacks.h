// The optional hooks of an extraction.
#pragma once

#include <cstdint>
#include <functional>

// Receives the bytes written to entry files so far and the total size of all entries. An empty one is
// never called.
using ProgressCallback = std::function<void(uint64_t bytesDone, uint64_t total)>;

// Asked once per piece read from the package; true abandons the extraction. An empty one never cancels.
using CancelCallback = std::function<bool()>;
