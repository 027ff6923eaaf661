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
  const int written =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), units, result.data(), needed, nullptr, nullptr);
  result.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return result;
}

std::wstring FormatSize(uint64_t bytes) {
  constexpr uint64_t kKilo = uint64_t{1} << 10;
  constexpr uint64_t kMega = uint64_t{1} << 20;
  constexpr uint64_t kGiga = uint64_t{1} << 30;
  // The conversion to double rounds to nearest (ties to even); the scaling by a power of two is exact.
  const double value = static_cast<double>(bytes);
  wchar_t text[64];
  if (bytes >= kGiga) {
    FormatFixed(text, L"%.2f GB", value / static_cast<double>(kGiga));
  } else if (bytes >= kMega) {
    FormatFixed(text, L"%.1f MB", value / static_cast<double>(kMega));
  } else if (bytes >= kKilo) {
    FormatFixed(text, L"%.0f KB", value / static_cast<double>(kKilo));
  } else {
    FormatFixed(text, L"%llu B", static_cast<unsigned long long>(bytes));
  }
  return std::wstring(text);
}
