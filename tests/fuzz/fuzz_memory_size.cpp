// The sizes of --memory-limit on arbitrary text: taken exactly when the text is a decimal number of at
// least 1 followed by nothing, KiB, MiB or GiB, whose bytes fit in 64 bits; then the bytes are that
// number times the unit, and the option holds them. A refused text leaves the value as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/lfpack/options.h"

namespace {

constexpr uint64_t kUntouched = 0x5EED5EED5EED5EEDull;

// The same rules, spelled out one by one: false when the text is not a size.
bool ReferenceSize(const std::string& text, uint64_t& bytes) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return false;
  const std::string unit = text.substr(digits);
  unsigned shift = 0;
  if (unit == "KiB") {
    shift = 10;
  } else if (unit == "MiB") {
    shift = 20;
  } else if (unit == "GiB") {
    shift = 30;
  } else if (!unit.empty()) {
    return false;
  }
  uint64_t number = 0;
  for (size_t i = 0; i < digits; ++i) {
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  if (number == 0) return false;
  for (unsigned i = 0; i < shift; ++i) {
    if (number > UINT64_MAX / 2) return false;
    number *= 2;
  }
  bytes = number;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint64_t bytes = kUntouched;
  const bool ok = lfpack::ParseSize(text, bytes);
  uint64_t expected = kUntouched;
  if (ok != ReferenceSize(text, expected) || bytes != expected) std::abort();

  lfpack::PackOptions options;
  options.memoryLimit = kUntouched;
  bool usedValue = false;
  const lfpack::OptionResult result = lfpack::TakeRunOption("--memory-limit", &text, options, usedValue);
  if (result != (ok ? lfpack::OptionResult::Taken : lfpack::OptionResult::Bad) || usedValue != ok ||
      options.memoryLimit != expected) {
    std::abort();
  }
  if (ok) {
    // The plain number of bytes is the same size, and so is every unit that divides it.
    uint64_t again = 0;
    if (!lfpack::ParseSize(std::to_string(bytes), again) || again != bytes) std::abort();
    const char* units[] = {"KiB", "MiB", "GiB"};
    for (unsigned i = 0; i < 3; ++i) {
      const unsigned shift = 10 * (i + 1);
      if (bytes % (uint64_t{1} << shift) == 0 &&
          (!lfpack::ParseSize(std::to_string(bytes >> shift) + units[i], again) || again != bytes)) {
        std::abort();
      }
    }
  }
  return 0;
}
