/*
 * Checks the text layer on exact values: UTF-8 to UTF-16 and back, byte counts turned into size
 * labels, and formatting into fixed arrays. Conversion results are compared unit by unit, so
 * zeros, surrogates and replacement characters each count. The converter calls are also tested
 * directly for their length, flag and error rules. Size labels are checked first against a
 * hand-written table, then against swprintf over generated counts. The tests share no state, so
 * they can run in any order.
 */
#include "fsutil/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

// Turns the text into plain numbers, so a failed comparison lists code units, even those that are
// zero or half a surrogate pair.
std::vector<uint32_t> Units(const std::wstring& text) {
  std::vector<uint32_t> units;
  for (wchar_t c : text) {
    units.push_back(static_cast<uint32_t>(c));
  }
  return units;
}

TEST(Utf8ToWide, EmptyTextGivesEmptyResult) { EXPECT_EQ(Utf8ToWide(std::string()), std::wstring()); }

TEST(Utf8ToWide, AsciiKeepsEveryCharacterAndZeroBytes) {
  // The explicit length keeps both zero bytes; built from the literal alone, the string would end
  // at "ab".
  const std::string text("ab\0c\0", 5);
  const std::wstring wide = Utf8ToWide(text);
  EXPECT_EQ(Units(wide), (std::vector<uint32_t>{'a', 'b', 0, 'c', 0}));
}

TEST(Utf8ToWide, ChineseGivesOneUnitPerCharacter) {
  // "安装包" stored as UTF-8, three bytes per character.
  const std::string text = "\xE5\xAE\x89\xE8\xA3\x85\xE5\x8C\x85";
  // E5 AE 89 carries the bits 5, 2E and 09: 0x5000 + 0xB80 + 0x09 = 0x5B89.
  EXPECT_EQ(Units(Utf8ToWide(text)), (std::vector<uint32_t>{0x5B89, 0x88C5, 0x5305}));
}

TEST(Utf8ToWide, FourByteSequenceGivesSurrogatePair) {
  // U+1F600 and U+10FFFF around an ASCII letter.
  const std::string text = "\xF0\x9F\x98\x80x\xF4\x8F\xBF\xBF";
  // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
  // give DE00.
  EXPECT_EQ(Units(Utf8ToWide(text)), (std::vector<uint32_t>{0xD83D, 0xDE00, 'x', 0xDBFF, 0xDFFF}));
}

TEST(Utf8ToWide, ByteFFBecomesReplacementCharacter) {
  // The literal is split because a hex escape takes every hex digit that follows, and 'b' is one.
  const std::string text =
      "a\xFF"
      "b\xE4\xB8\xAD";
  EXPECT_EQ(Units(Utf8ToWide(text)), (std::vector<uint32_t>{'a', 0xFFFD, 'b', 0x4E2D}));
}

TEST(Utf8ToWide, MalformedSequencesGiveReplacementsAsWindowsCountsThem) {
  struct Case {
    std::string bytes;
    std::vector<uint32_t> units;
  };
  // The number of replacements does not follow from the byte count alone. A valid start cut short
  // gives one, as F0 9F 98 before 'z' does, yet ED A0 80 gives two and F4 90 80 80 three. The last
  // row is valid text at the lower or upper bounds of the sequence lengths and must pass
  // unchanged.
  const std::vector<Case> cases = {
      {"\xE4\xB8"
       "a",
       {0xFFFD, 'a'}},               // cut short inside the text
      {"a\xE4\xB8", {'a', 0xFFFD}},  // cut short by the end of the text
      {"\xF0\x9F\x98"
       "z",
       {0xFFFD, 'z'}},                                 // four-byte sequence cut short
      {"\x80z", {0xFFFD, 'z'}},                        // stray continuation byte
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},                  // overlong '/': C0 is never a lead
      {"\xE0\x80\x80", {0xFFFD, 0xFFFD}},              // overlong three-byte form
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD}},              // encoded surrogate
      {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xEF\xBF\xBD", {0xFFFD}},  // a real U+FFFD
      {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xF0\x90\x80\x80", {0x80, 0x7FF, 0x800, 0xD800, 0xDC00}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Units(Utf8ToWide(c.bytes)), c.units) << "case of " << c.bytes.size() << " bytes";
  }
}

TEST(Utf8Conversion, ConverterQueriesTerminatesAndRefusesSmallBuffers) {
  wchar_t out[8];
  // A length of -1 means zero-terminated input, and the terminator is counted: two letters give 3.
  // The null output with size 0 only asks for the room needed.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, out, 8), 3);
  EXPECT_EQ(out[2], L'\0');
  // Clearing the error first ensures that the code read below was set by the call under test.
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, out, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  SetLastError(0);
  // An input length of 0 is an error here, not an empty text, so a caller has to handle empty text
  // itself.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, out, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  // With this flag the FF byte fails the whole call; with flags 0 it would become U+FFFD.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 8 /* MB_ERR_INVALID_CHARS */, "a\xFF", 2, out, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(Utf8Conversion, WideToUtf8EncodesPairsAndReplacesLoneSurrogates) {
  // DC00 stands before a high surrogate, not after one, so it is unpaired; only D83D DE00 forms a
  // pair.
  const wchar_t wide[] = {L'a',
                          static_cast<wchar_t>(0xD800),
                          L'b',
                          static_cast<wchar_t>(0xDC00),
                          static_cast<wchar_t>(0xD83D),
                          static_cast<wchar_t>(0xDE00),
                          L'\0'};
  char out[32];
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, 6, out, sizeof(out), nullptr, nullptr);
  // The guard turns a failed conversion into an empty string, so the comparison fails cleanly.
  EXPECT_EQ(std::string(out, n > 0 ? static_cast<size_t>(n) : 0),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xF0\x9F\x98\x80");
  // 1 + 3 + 1 + 3 + 4 bytes make 12, and -1 adds the terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr), 13);
  SetLastError(0);
  // 'a' and the three-byte replacement need 4 bytes already, so 3 cannot hold them.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 6, out, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Utf8Conversion, WideToUtf8OfAText) {
  EXPECT_EQ(WideToUtf8(L""), "");
  EXPECT_EQ(WideToUtf8(L"dumped\n"), "dumped\n");
  EXPECT_EQ(WideToUtf8(L"用户取消"), "\xE7\x94\xA8\xE6\x88\xB7\xE5\x8F\x96\xE6\xB6\x88");
  // A surrogate pair becomes one four-byte sequence, an unpaired surrogate the replacement character.
  const std::wstring pair = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  EXPECT_EQ(WideToUtf8(pair), "\xF0\x9F\x98\x80");
  const std::wstring lone = {L'a', static_cast<wchar_t>(0xD800), L'b'};
  EXPECT_EQ(WideToUtf8(lone),
            "a\xEF\xBF\xBD"
            "b");
  // Like a %ls conversion, the text ends at its first zero unit.
  EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
}

struct SizeCase {
  uint64_t bytes;
  const wchar_t* text;
};

TEST(FormatSize, BoundaryTable) {
  // The unit is chosen from the byte count before rounding, so 1048575 stays "1024 KB". Exact ties
  // go to the even digit: 1536 is 1.5 and gives 2, 2560 is 2.5 and also gives 2, and 1.125 GB
  // gives 1.12.
  const SizeCase cases[] = {
      {0, L"0 B"},
      {1023, L"1023 B"},
      {1024, L"1 KB"},
      {1535, L"1 KB"},
      {1536, L"2 KB"},
      {2560, L"2 KB"},
      {3584, L"4 KB"},
      {1048575, L"1024 KB"},
      {1048576, L"1.0 MB"},
      {1310720, L"1.2 MB"},
      {1363148, L"1.3 MB"},
      {1073741823, L"1024.0 MB"},
      {1073741824, L"1.00 GB"},
      {1207959552, L"1.12 GB"},
      {1220542464, L"1.14 GB"},
      {UINT64_MAX, L"17179869184.00 GB"},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(FormatSize(c.bytes), std::wstring(c.text)) << c.bytes;
  }
}

TEST(FormatSize, ConversionToDoubleRoundsToNearestEven) {
  // 2^53 + 1 is a tie between 2^53 and 2^53 + 2: the even one, 2^53, is 8388608 GB exactly.
  EXPECT_EQ(FormatSize((uint64_t{1} << 53) + 1), L"8388608.00 GB");
  // Just below 2^64 every count rounds up to 2^64.
  EXPECT_EQ(FormatSize(UINT64_MAX - 1000), L"17179869184.00 GB");
  // 2^63 + 1024 is a tie between 2^63 and 2^63 + 2048: 2^63 is even.
  EXPECT_EQ(FormatSize((uint64_t{1} << 63) + 1024), L"8589934592.00 GB");
}

// FormatSize writes its figures without floating-point printf; the C library's conversion of the same
// value is the reference, over every kind of tie and a spread of other counts in each unit.
TEST(FormatSize, SameTextAsTheFixedPointConversions) {
  std::vector<uint64_t> counts;
  // Shift 40 has no unit of its own; it adds large GB figures.
  for (unsigned shift : {10u, 20u, 30u, 40u}) {
    const uint64_t unit = uint64_t{1} << shift;
    for (uint64_t whole : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{9}, uint64_t{1023}}) {
      for (uint64_t step = 0; step < 200; ++step) {
        // Exact ties at the last kept digit (.5, .05, .005) and the counts just beside them.
        const uint64_t tie = whole * unit + (2 * step + 1) * unit / 200;
        counts.insert(counts.end(), {tie - 1, tie, tie + 1, whole * unit + step * unit / 200});
      }
    }
  }
  // The fixed, nonzero start repeats the same counts on every run; from zero, xorshift would stay
  // at zero.
  uint64_t x = 88172645463325252u;  // xorshift64: counts of every magnitude
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The remainder keeps the shift within 0 to 63, below the width of the type.
    counts.push_back(x >> (x % 64));
  }
  for (const uint64_t bytes : counts) {
    wchar_t want[64];
    const double value = static_cast<double>(bytes);
    // The largest unit is tested first, and on the integer count, so rounding cannot move a value
    // into the next unit.
    if (bytes >= (uint64_t{1} << 30)) {
      std::swprintf(want, 64, L"%.2f GB", value / static_cast<double>(uint64_t{1} << 30));
    } else if (bytes >= (uint64_t{1} << 20)) {
      std::swprintf(want, 64, L"%.1f MB", value / static_cast<double>(uint64_t{1} << 20));
    } else if (bytes >= 1024) {
      std::swprintf(want, 64, L"%.0f KB", value / 1024.0);
    } else {
      std::swprintf(want, 64, L"%llu B", static_cast<unsigned long long>(bytes));
    }
    ASSERT_EQ(FormatSize(bytes), std::wstring(want)) << bytes;
  }
}

TEST(FormatFixed, LaunchFailureTexts) {
  wchar_t text[128];
  // The result counts characters without the terminator: 15 fixed ones and one digit. Ten digits
  // make it 25 below.
  EXPECT_EQ(FormatFixed(text, L"启动安装界面失败（错误码 %lu）。", static_cast<unsigned long>(5)), 16);
  EXPECT_EQ(std::wstring(text), L"启动安装界面失败（错误码 5）。");
  const DWORD largest = 4294967295u;
  EXPECT_EQ(FormatFixed(text, L"启动安装界面失败（错误码 %lu）。", static_cast<unsigned long>(largest)), 25);
  EXPECT_EQ(std::wstring(text), L"启动安装界面失败（错误码 4294967295）。");
}

TEST(FormatFixed, OutputFileTexts) {
  wchar_t text[256];
  FormatFixed(text, L"无法创建文件（错误码 %lu）", static_cast<unsigned long>(4294967295u));
  EXPECT_EQ(std::wstring(text).size(), 22u);
  FormatFixed(text, L"写入失败（错误码 %lu，磁盘满了？）", static_cast<unsigned long>(112));
  EXPECT_EQ(std::wstring(text), L"写入失败（错误码 112，磁盘满了？）");
}

TEST(FormatFixed, TextThatFillsTheArrayExactlyFits) {
  // Five letters and the terminator use all six elements.
  wchar_t text[6];
  EXPECT_EQ(FormatFixed(text, L"%ls", L"abcde"), 5);
  EXPECT_EQ(std::wstring(text), L"abcde");
}

TEST(FormatFixedDeathTest, TextTooLongEndsTheProcess) {
  // This style runs the death test in a freshly started copy of the test program. Six letters need
  // seven elements, and the process must end rather than return a shortened text.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        wchar_t text[6];
        FormatFixed(text, L"%ls", L"abcdef");
      },
      "");
}

}  // namespace
