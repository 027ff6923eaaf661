// The pieces of lfpack setup that judge and edit branding: the version text, icon files, UTF-8 option
// values and the version record.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoding/utf8.h"
#include "tools/lfpack/options.h"
#include "tools/setup_builder/icon_file.h"
#include "tools/setup_builder/version_record.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, as both the version record and the icon format store their numbers:
// 0x0804 becomes 04 08. The casts drop higher bits, so a caller with a 32-bit value passes its low
// half and then its high half.
void Append16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Rounds the size up to the next multiple of 4 with zero bytes: 38 becomes 40, and 40 stays. The
// boundary counts from the start of this buffer, not from the start of the whole record.
void Pad4(Bytes& b) { b.resize((b.size() + 3) & ~size_t{3}, 0); }

// A version record node in the layout of the stub's record: header, key, padding, value, children.
Bytes Node(const std::u16string& key, const Bytes& value, uint16_t valueLength, bool text,
           const std::vector<Bytes>& children = {}) {
  // Builds a node bottom-up: children arrive as finished bytes. `valueLength` is passed apart from
  // `value` because its unit depends on the type: UTF-16 units with the terminator for text, bytes
  // for binary values.
  Bytes b;
  // Holds the place of wLength, which is known only once the value and the children are in; the
  // last two assignments fill it in.
  Append16(b, 0);
  Append16(b, valueLength);
  Append16(b, text ? 1 : 0);
  for (char16_t c : key) {
    Append16(b, c);
  }
  Append16(b, 0);
  Pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    // A child's inner padding was counted from its own start, so it stays right only if the child
    // lands on a multiple of 4. Padding goes before each child and never after the last, which
    // keeps it out of this node's wLength.
    Pad4(b);
    b.insert(b.end(), child.begin(), child.end());
  }
  b[0] = static_cast<uint8_t>(b.size());
  b[1] = static_cast<uint8_t>(b.size() >> 8);
  return b;
}

// An empty value still gets its two-byte terminator while wValueLength says 0. With a value the
// terminator counts: "2.3.65535.0" has 11 units and gives 12.
Bytes StringNode(const std::u16string& key, const std::u16string& value) {
  Bytes units;
  for (char16_t c : value) {
    Append16(units, c);
  }
  Append16(units, 0);
  return Node(key, units, value.empty() ? 0 : static_cast<uint16_t>(value.size() + 1), true);
}

// Makes the 52 bytes of the fixed part, with the same version for file and product. Each argument
// packs two numbers, the first in the high half: 2.3 is 0x00020003, stored as 03 00 02 00.
Bytes Fixed(uint32_t fileMs, uint32_t fileLs) {
  const uint32_t words[13] = {0xFEEF04BD, 0x00010000, fileMs, fileLs, fileMs, fileLs, 0x3F, 0, 0x00040004, 1, 0, 0, 0};
  Bytes b;
  for (uint32_t w : words) {
    Append16(b, static_cast<uint16_t>(w));
    Append16(b, static_cast<uint16_t>(w >> 16));
  }
  return b;
}

Bytes Record(const std::vector<std::pair<std::u16string, std::u16string>>& strings, uint32_t ms = 0x00010000,
             uint32_t ls = 0) {
  std::vector<Bytes> leaves;
  for (const auto& [k, v] : strings) {
    leaves.push_back(StringNode(k, v));
  }
  const Bytes table = Node(u"080404b0", {}, 0, true, leaves);
  const Bytes stringInfo = Node(u"StringFileInfo", {}, 0, true, {table});
  // A binary value, so its length 4 is in bytes. The two words 0x0804 and 0x04B0 must name the
  // same language and code page as the table's key 080404b0.
  const Bytes translation = Node(u"Translation", {0x04, 0x08, 0xB0, 0x04}, 4, false);
  const Bytes varInfo = Node(u"VarFileInfo", {}, 0, true, {translation});
  return Node(u"VS_VERSION_INFO", Fixed(ms, ls), 52, false, {stringInfo, varInfo});
}

// The two empty versions cover values of length 0. OriginalFilename is absent on purpose of the
// tests below: one of them needs a key that has to be added.
const std::vector<std::pair<std::u16string, std::u16string>> kStrings = {{u"CompanyName", u"Lumenfold Software"},
                                                                         {u"FileDescription", u"Lumenfold Setup"},
                                                                         {u"FileVersion", u""},
                                                                         {u"InternalName", u"LumenfoldSetup"},
                                                                         {u"ProductVersion", u""},
                                                                         {u"LegalCopyright", u"\u00a9 2026"}};

// With no changes asked for, the editor must reproduce padding, lengths and empty strings exactly,
// so any difference here comes from its reading or writing, not from an edit.
TEST(SetupVersionRecord, UnchangedRecordComesBackByteForByte) {
  const Bytes record = Record(kStrings);
  Bytes out;
  std::string error;
  ASSERT_TRUE(lfpack::EditVersionRecord(record, {}, out, error)) << error;
  EXPECT_EQ(out, record);
}

// The bytes of a hex text (two digits a byte).
Bytes FromHex(const std::string& hex) {
  Bytes out;
  // Stops before an odd last digit, which is ignored; std::stoul throws if a pair does not start
  // with a hex digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Covers three kinds of string change: FileVersion gets a value, CompanyName is emptied but keeps
// its node, and ProductName is new. The changes come in another order than the table, whose own
// order must win.
TEST(SetupVersionRecord, NumbersAndStringsChangeAndEverythingElseStays) {
  lfpack::VersionChanges changes;
  changes.setNumbers = true;
  const uint16_t numbers[4] = {2, 3, 65535, 0};
  std::copy(numbers, numbers + 4, changes.numbers);
  changes.strings = {{u"FileVersion", u"2.3.65535.0"}, {u"CompanyName", u""}, {u"ProductName", u"\u5362\u95e8"}};
  Bytes out;
  std::string error;
  ASSERT_TRUE(
      lfpack::EditVersionRecord(Record({{u"CompanyName", u"Lumenfold"}, {u"FileVersion", u""}}), changes, out, error))
      << error;
  // The record written out, node by node, laid out by hand (offsets from the record's start; every node
  // starts on a 4-byte boundary; a node's wLength ends with its value or its last child, before padding).
  const Bytes expected = FromHex(
      // VS_VERSION_INFO: wLength 352, wValueLength 52, wType 0, key, padding to 40
      "600134000000560053005f00560045005200530049004f004e005f0049004e0046004f0000000000"
      // VS_FIXEDFILEINFO: signature, struct version, file 2.3.65535.0, product 2.3.65535.0, flags mask 0x3F, flags, OS,
      // type, subtype, date
      "bd04effe00000100030002000000ffff030002000000ffff3f0000000000000004000400010000000000000000000000"
      "00000000"
      // StringFileInfo at 92: wLength 190, key, padding to 128
      "be000000010053007400720069006e006700460069006c00650049006e0066006f000000"
      // string table 080404b0 at 128: wLength 154
      "9a0000000100300038003000340030003400620030000000"
      // CompanyName at 152: wLength 34, emptied (wValueLength 0, the terminator stays), then padding
      "22000000010043006f006d00700061006e0079004e0061006d0065000000000000000000"
      // FileVersion at 188: wLength 56, wValueLength 12
      "38000c000100460069006c006500560065007200730069006f006e000000000032002e0033002e003600350035003300"
      "35002e0030000000"
      // ProductName at 244, added at the end: wLength 38, wValueLength 3, then padding
      "260003000100500072006f0064007500630074004e0061006d006500000000006253e89500000000"
      // VarFileInfo at 284: wLength 68
      "440000000100560061007200460069006c00650049006e0066006f0000000000"
      // Translation at 316: wLength 36, wValueLength 4, wType 0, 0x0804 0x04B0
      "2400040000005400720061006e0073006c006100740069006f006e00000000000408b004");
  EXPECT_EQ(out, expected);
}

// --original-filename sets both OriginalFilename and InternalName: the stub's own names ("LumenfoldSetup")
// stay nowhere, and the key the table lacks is added.
TEST(SetupVersionRecord, OriginalFilenameSetsBothNames) {
  lfpack::SetupOptions o;
  std::string error;
  // The changes come from the real option parser, so the test ties what the option yields to what
  // the editor then writes.
  ASSERT_TRUE(lfpack::ParseSetupArguments(
      {"out.exe", "--stub", "s.exe", "--package", "p.lfpk", "--original-filename", "App Setup.exe"}, o, error))
      << error;
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {{u"OriginalFilename", u"App Setup.exe"},
                                                                           {u"InternalName", u"App Setup.exe"}};
  EXPECT_TRUE(o.version.strings == expected);
  Bytes out;
  ASSERT_TRUE(lfpack::EditVersionRecord(Record(kStrings), o.version, out, error)) << error;
  const auto count = [&out](const std::u16string& text) {
    Bytes units;
    for (char16_t c : text) {
      Append16(units, c);
    }
    size_t found = 0;
    // Searches the raw bytes without a terminator, so a text inside a longer one counts too.
    // Stepping one byte past each hit also finds overlapping matches.
    for (auto at = out.begin(); (at = std::search(at, out.end(), units.begin(), units.end())) != out.end(); ++at) {
      ++found;
    }
    return found;
  };
  EXPECT_EQ(count(u"App Setup.exe"), 2u);
  EXPECT_EQ(count(u"OriginalFilename"), 1u);
  EXPECT_EQ(count(u"InternalName"), 1u);
  EXPECT_EQ(count(u"LumenfoldSetup"), 0u);
}

TEST(SetupVersionRecord, DamagedRecordIsRefused) {
  Bytes record = Record(kStrings);
  Bytes out;
  std::string error;
  // 40 bytes are just the root's header (6), its key with terminator (32) and padding (2), so the
  // cut falls where the fixed part would begin while wLength still claims the full record.
  Bytes cut(record.begin(), record.begin() + 40);
  EXPECT_FALSE(lfpack::EditVersionRecord(cut, {}, out, error));
  record[0] = 0xFF;  // wLength past the end
  record[1] = 0xFF;
  EXPECT_FALSE(lfpack::EditVersionRecord(record, {}, out, error));
  // This node's own length is right, so only the missing fixed value can be the reason, which the
  // error text confirms.
  Bytes noFixed = Node(u"VS_VERSION_INFO", {}, 0, false);
  EXPECT_FALSE(lfpack::EditVersionRecord(noFixed, {}, out, error));
  EXPECT_NE(error.find("fixed part"), std::string::npos);
}

// A leading zero is accepted, yet "000004" is refused although its value fits: the number of
// digits is limited as well as the value.
TEST(SetupVersionText, FourNumbersOfAtMost65535) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"1.2.3.4", true},      {"0.0.0.0", true},    {"65535.65535.65535.65535", true},
               {"1.2.3", false},       {"1.2.3.4.5", false}, {"1.2.3.65536", false},
               {"1.2.3.", false},      {".1.2.3", false},    {"1..2.3", false},
               {"1.2.3.-4", false},    {"1.2.+3.4", false},  {"1.2.3.4 ", false},
               {"a.b.c.d", false},     {"", false},          {"01.2.3.4", true},
               {"1.2.3.000004", false}};
  for (const auto& c : cases) {
    uint16_t parts[4] = {};
    EXPECT_EQ(lfpack::ParseVersion(c.text, parts), c.ok) << c.text;
  }
  uint16_t parts[4] = {};
  ASSERT_TRUE(lfpack::ParseVersion("7.65535.0.12", parts));
  EXPECT_EQ(parts[0], 7);
  EXPECT_EQ(parts[1], 65535);
  EXPECT_EQ(parts[3], 12);
}

TEST(SetupOptionText, Utf8IsCheckedAndBecomesUtf16) {
  std::u16string out;
  // Characters of two, three and four bytes; the last one becomes a surrogate pair in UTF-16.
  ASSERT_TRUE(Utf8ToUtf16Strict("\xC2\xA9 \xE5\x8D\xA2 \xF0\x9F\x98\x80", out));
  EXPECT_EQ(out, u"\u00a9 \u5362 \U0001F600");
  // In order: overlong forms of two and three bytes, a surrogate (U+D800), a value past U+10FFFF
  // (U+110000), a sequence cut short, and a continuation byte with no lead.
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE5\x8D", "\x80"}) {
    EXPECT_FALSE(Utf8ToUtf16Strict(bad, out)) << bad;
  }
}

Bytes Ico(const std::vector<Bytes>& images) {
  Bytes b;
  Append16(b, 0);
  Append16(b, 1);
  Append16(b, static_cast<uint16_t>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image. For Ico({Bmp(),
  // Png()}) the first offset is 38 and the second 38 + 1128 = 1166.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const Bytes& image : images) {
    // Width, height, colour count, reserved, planes and bits per pixel; every entry says 16 x 16
    // at 32 bits, whatever the image holds.
    const uint8_t entry[8] = {16, 16, 0, 0, 1, 0, 32, 0};
    b.insert(b.end(), entry, entry + 8);
    for (uint32_t v : {static_cast<uint32_t>(image.size()), offset}) {
      Append16(b, static_cast<uint16_t>(v));
      Append16(b, static_cast<uint16_t>(v >> 16));
    }
    offset += static_cast<uint32_t>(image.size());
  }
  for (const Bytes& image : images) {
    b.insert(b.end(), image.begin(), image.end());
  }
  return b;
}

// Only the signature is real; the rest is filler, so the tests that accept it need a parser that
// does not look into the chunks.
Bytes Png() {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  b.resize(60, 0x11);
  return b;
}

Bytes Bmp() {
  Bytes b = {40, 0, 0, 0};
  // The 40-byte header, 1024 bytes of 32-bit pixels and a mask of 16 rows at 4 bytes each, 1128 in
  // all. Only the header's size field is real.
  b.resize(40 + 16 * 16 * 4 + 64, 0x22);
  return b;
}

TEST(SetupIconFile, PngAndBmpImagesInFileOrder) {
  std::vector<lfpack::IconImage> images;
  std::string error;
  ASSERT_TRUE(lfpack::ParseIconFile(Ico({Bmp(), Png()}), images, error)) << error;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].data, Bmp());
  EXPECT_EQ(images[1].data, Png());
  EXPECT_EQ(images[1].entry[0], 16);
  EXPECT_EQ(images[1].entry[6], 32);
}

TEST(SetupIconFile, RefusesWhatIsNoIcon) {
  Bytes outside = Ico({Png()});
  // The offset is the last field of the entry, at its byte 12. Its low byte goes from 22 to 240,
  // while the file has only 82 bytes.
  outside[6 + 12] = 0xF0;  // image offset past the end
  Bytes cursor = Ico({Png()});
  cursor[2] = 2;  // a cursor file
  Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  // The directory is sound here, so the refusal must come from the image's first bytes.
  Bytes garbage = Ico({Bytes(50, 0x33)});
  const Bytes whole = Ico({Png()});
  // Keeps the header, which announces one image, but only 6 of the entry's 16 bytes.
  const Bytes cutDirectory(whole.begin(), whole.begin() + 12);
  const struct {
    const char* what;
    Bytes file;
    const char* text;
  } cases[] = {{"text", text, "not an icon file"},
               {"cursor", cursor, "not an icon file"},
               {"empty", Ico({}), "holds no image"},
               {"outside", outside, "outside the icon file"},
               {"neither PNG nor BMP", garbage, "neither a PNG nor a BMP"},
               {"cut directory", cutDirectory, "cut off"}};
  for (const auto& c : cases) {
    std::vector<lfpack::IconImage> images;
    std::string error;
    EXPECT_FALSE(lfpack::ParseIconFile(c.file, images, error)) << c.what;
    EXPECT_NE(error.find(c.text), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
