// The tools' strict conversions (tools/platform/paths.h) against the system's own strict converter, which
// the Windows tools used before: MultiByteToWideChar with MB_ERR_INVALID_CHARS and WideCharToMultiByte
// with WC_ERR_INVALID_CHARS must refuse the same texts and give the same units, for texts made to hold
// every kind of sequence, valid or not.
#include "tools/platform/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

bool SystemWide(const std::string& text, std::wstring& out) {
  out.clear();
  if (text.empty()) {
    return true;
  }
  const int size = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (units <= 0) {
    return false;
  }
  out.resize(static_cast<size_t>(units));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), units) == units;
}

bool SystemUtf8(const std::wstring& text, std::string& out) {
  out.clear();
  if (text.empty()) {
    return true;
  }
  const int units = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    return false;
  }
  out.resize(static_cast<size_t>(size));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), units, out.data(), size, nullptr, nullptr) ==
         size;
}

// Bytes that often form sequences, valid or not: ASCII, continuation bytes, every kind of lead byte
// with the bounds where sequences turn overlong, surrogate or too large.
std::string RandomUtf8ish(std::mt19937& random) {
  static const uint8_t kBytes[] = {0x00, 'a',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                   0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
  std::string text(random() % 8, '\0');
  for (char& c : text) {
    c = static_cast<char>(kBytes[random() % sizeof(kBytes)]);
  }
  return text;
}

// Units that often pair or do not: ASCII, zero, the bounds of the surrogates and of the plane.
std::wstring RandomUtf16ish(std::mt19937& random) {
  static const uint16_t kUnits[] = {0x0000, 'a',    0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF, 0xD800,
                                    0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF};
  std::wstring text(random() % 6, L'\0');
  for (wchar_t& c : text) {
    c = static_cast<wchar_t>(kUnits[random() % (sizeof(kUnits) / sizeof(kUnits[0]))]);
  }
  return text;
}

TEST(ToolPathsWindows, Utf8ToUtf16AsTheSystemConvertsStrictly) {
  std::mt19937 random(31);
  int refused = 0;
  for (int i = 0; i < 100000; ++i) {
    const std::string text = RandomUtf8ish(random);
    std::wstring ours;
    std::wstring system;
    const bool ok = WideFromUtf8(text, ours);
    ASSERT_EQ(ok, SystemWide(text, system)) << testing::PrintToString(text);
    if (ok) {
      ASSERT_EQ(ours, system) << testing::PrintToString(text);
    }
    refused += ok ? 0 : 1;
  }
  EXPECT_GT(refused, 1000);
  EXPECT_LT(refused, 99000);
}

TEST(ToolPathsWindows, Utf16ToUtf8AsTheSystemConvertsStrictly) {
  std::mt19937 random(31);
  int refused = 0;
  for (int i = 0; i < 100000; ++i) {
    const std::wstring text = RandomUtf16ish(random);
    std::string ours;
    std::string system;
    const bool ok = Utf8FromWide(text, ours);
    ASSERT_EQ(ok, SystemUtf8(text, system)) << testing::PrintToString(std::u16string(text.begin(), text.end()));
    if (ok) {
      ASSERT_EQ(ours, system);
    }
    refused += ok ? 0 : 1;
  }
  EXPECT_GT(refused, 1000);
  EXPECT_LT(refused, 99000);
}

}  // namespace
