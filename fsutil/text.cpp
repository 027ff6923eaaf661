#include "fsutil/text.h"

#include <climits>

#include "platform/win32.h"

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) {
    return std::wstring();
  }
  // The converter counts in signed 32-bit; longer texts are refused like a failed conversion.
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    return std::wstring();
  }
  const int byteCount = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), byteCount, nullptr, 0);
  if (needed <= 0) {
    return std::wstring();
  }
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), byteCount, wide.data(), needed);
  return wide;
}

std::string WideToUtf8(std::wstring_view text) {
  const size_t end = text.find(L'\0');
  if (end != std::wstring_view::npos) {
    text = text.substr(0, end);
  }
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) {
    return std::string();
  }
  const int units = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) {
    return std::string();
  }
  std::string result(static_cast<size_t>(needed), '\0');
  const int written = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, result.data(), needed, nullptr, nullptr);
  result.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return result;
}

namespace {

std::wstring Digits(uint64_t value) {
  wchar_t reversed[20];
  size_t count = 0;
  do {
    reversed[count++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::wstring text;
  while (count > 0) text.push_back(reversed[--count]);
  return text;
}

// `units` + `rest` / 2^shift (rest < 2^shift, 1 <= shift <= 30) with `decimals` (0 to 2) places, rounded
// to nearest with ties to even, as printf's fixed-point conversion writes that exact value.
std::wstring Fixed(uint64_t units, uint64_t rest, unsigned shift, unsigned decimals) {
  uint64_t scale = 1;
  for (unsigned i = 0; i < decimals; ++i) scale *= 10;
  const uint64_t scaled = rest * scale;
  const uint64_t remainder = scaled & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  uint64_t total = units * scale + (scaled >> shift);
  if (remainder > half || (remainder == half && (total & 1) != 0)) ++total;
  std::wstring text = Digits(total / scale);
  if (decimals > 0) {
    const std::wstring fraction = Digits(total % scale);
    text += L'.';
    text.append(decimals - fraction.size(), L'0');
    text += fraction;
  }
  return text;
}

}  // namespace

std::wstring FormatSize(uint64_t bytes) {
  constexpr unsigned kKiloShift = 10;
  constexpr unsigned kMegaShift = 20;
  constexpr unsigned kGigaShift = 30;
  constexpr uint64_t kGiga = uint64_t{1} << kGigaShift;
  if (bytes >= kGiga) {
    // The count is first taken as the nearest double (ties to even), as a conversion of it to floating
    // point would give; scaling that by a power of two is exact, so are the whole part and the rest.
    const double value = static_cast<double>(bytes);
    const double giga = static_cast<double>(kGiga);
    const auto units = static_cast<uint64_t>(value / giga);
    const auto rest = static_cast<uint64_t>(value - static_cast<double>(units) * giga);
    return Fixed(units, rest, kGigaShift, 2) + L" GB";
  }
  if (bytes >= (uint64_t{1} << kMegaShift)) {
    return Fixed(bytes >> kMegaShift, bytes & ((uint64_t{1} << kMegaShift) - 1), kMegaShift, 1) + L" MB";
  }
  if (bytes >= (uint64_t{1} << kKiloShift)) {
    return Fixed(bytes >> kKiloShift, bytes & ((uint64_t{1} << kKiloShift) - 1), kKiloShift, 0) + L" KB";
  }
  return Digits(bytes) + L" B";
}
