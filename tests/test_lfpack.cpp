// The package writer, checked against the parser and against liblzma's own decoder.
#include "tools/lfpack/command_line.h"
#include "tools/lfpack/create_and_list.h"
#include "tools/package_check/package_texts.h"
#include "tools/package_writer/package_writer.h"
#include "tools/platform/paths.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lzma2/dict_prop.h"
#include "package/format.h"
#include "package/index.h"
#include "tests/lfpack_run.h"
#include "tests/support/package_builder.h"

namespace {

namespace fs = std::filesystem;
using lftest::Bytes;

// Decodes a raw LZMA2 stream with liblzma; false when liblzma refuses it or it does not end.
bool DecodeWithLiblzma(const uint8_t* data, size_t size, uint8_t dictProp, Bytes& out) {
  lzma_options_lzma options{};
  // The window is capped at 1.5 GiB, because the decoder is given its dictionary size up front and
  // the largest property stands for almost 4 GiB. The cap costs nothing here: the case that uses
  // property 40 packs only 5000 bytes, so no match can reach back further than that.
  options.dict_size =
      static_cast<uint32_t>(std::min<uint64_t>(Lzma2Dec_DictSize(dictProp), (uint64_t{1} << 30) + (uint64_t{1} << 29)));
  // A raw stream has no container header to describe it, so the filter chain must be supplied
  // here, and liblzma finds its end by the LZMA_VLI_UNKNOWN entry.
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
    return false;
  }
  out.clear();
  stream.next_in = data;
  stream.avail_in = size;
  uint8_t buffer[65536];
  lzma_ret ret = LZMA_OK;
  // All input is present from the start, so LZMA_FINISH is right on every call. The loop leaves on
  // the end marker or on an error; a truncated stream stops making progress and ends as
  // LZMA_BUF_ERROR instead of looping forever.
  while (ret == LZMA_OK) {
    stream.next_out = buffer;
    stream.avail_out = sizeof(buffer);
    ret = lzma_code(&stream, LZMA_FINISH);
    // The last call can return LZMA_STREAM_END and still have produced bytes, so the output is
    // taken before the loop tests the result.
    out.insert(out.end(), buffer, buffer + (sizeof(buffer) - stream.avail_out));
  }
  // Bytes left behind the end marker count as failure, so a package with trailing data does not
  // pass as a good stream.
  const bool consumedAll = stream.avail_in == 0;
  lzma_end(&stream);
  return ret == LZMA_STREAM_END && consumedAll;
}

using lfrun::ScratchDir;

// A file that cannot be opened reads as empty, so a missing file shows up as a mismatch in the
// caller's comparison.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Mostly compressible content (one 4 KiB block in eight is noise) with an "MZ" start, like the worked example's files.
Bytes Content(size_t size, uint32_t seed) {
  Bytes out = lftest::PatternBytes(size, seed);
  for (size_t i = 0; i < size; ++i) {
    // Blocks 0, 8, 16 and so on keep their noise; the rest become a ramp. Byte 4096 is the first
    // to change and becomes 4096 % 251 = 80. A file of at most 4096 bytes is therefore noise
    // throughout, apart from its start.
    if ((i / 4096) % 8 != 0) {
      out[i] = static_cast<uint8_t>(i % 251);
    }
  }
  // Sizes 0 and 1 occur in the tests and have no room for both letters: a file of one byte keeps
  // its pattern byte, and one of two bytes is exactly "MZ".
  if (size >= 2) {
    out[0] = 'M';
    out[1] = 'Z';
  }
  return out;
}

// Parses a package and decodes its data stream with liblzma; the decoded bytes must be the contents.
void ExpectRoundTrip(const Bytes& package, const Bytes& contents, uint8_t dictProp) {
  // The ASSERT lines leave only this helper, not the test that called it, so a caller in a loop
  // goes on to its next case after a failure.
  PackageIndex index;
  IndexProblem refusal;
  ASSERT_TRUE(ParsePackageIndex(package.data(), package.size(), index, refusal)) << ToolText(refusal);
  EXPECT_EQ(index.dictProp, dictProp);
  // The data must fill the file from dataOffset to its end, with neither a gap nor a tail.
  EXPECT_EQ(index.packedSize, package.size() - index.dataOffset);
  EXPECT_EQ(index.unpackedTotal, contents.size());
  // This guards the two reads below. It holds for an empty payload too, since the end marker alone
  // takes one byte.
  ASSERT_GT(package.size(), index.dataOffset);
  EXPECT_EQ(package.back(), 0x00);  // the end marker is the last byte of the file
  // The first LZMA2 control byte must reset the dictionary, as nothing precedes it: 0x01 is a
  // stored chunk with a reset, 0xE0 and above an LZMA chunk with a full reset, and 0x00 the end
  // marker of a stream without data.
  const uint8_t first = package[static_cast<size_t>(index.dataOffset)];
  EXPECT_TRUE(first == 0x00 || first == 0x01 || first >= 0xE0) << static_cast<int>(first);
  Bytes decoded;
  ASSERT_TRUE(DecodeWithLiblzma(package.data() + index.dataOffset,
                                package.size() - static_cast<size_t>(index.dataOffset), dictProp, decoded));
  EXPECT_TRUE(decoded == contents);
}

// The order matters, because it decides the offsets checked below: the entries go to BuildPackage
// as listed, not sorted.
const std::vector<std::pair<std::string, size_t>> kWorkedExample = {
    {"setupui.exe", 302080}, {"Qt5Core.dll", 6023664}, {"Qt5Gui.dll", 7008240}, {"platforms/qwindows.dll", 1477104}};

TEST(Lfpack, WorkedExampleShapeReadsBack) {
  std::vector<lfpack::MemoryEntry> entries;
  Bytes contents;
  uint32_t seed = 1;
  for (const auto& [path, size] : kWorkedExample) {
    // Each file gets its own seed, so the noise blocks differ between files and contents swapped
    // by mistake would not compare equal.
    entries.push_back({path, Content(size, seed++)});
    contents.insert(contents.end(), entries.back().content.begin(), entries.back().content.end());
  }
  lfpack::PackOptions options;
  options.dictProp = 28;
  options.preset = 1;
  Bytes package;
  std::string error;
  ASSERT_TRUE(lfpack::BuildPackage(entries, options, package, error)) << error;
  // Each index entry takes 20 bytes plus its path. The four paths have 11 + 11 + 10 + 22 = 54
  // bytes, so the index has 4 * 20 + 54 = 134.
  EXPECT_EQ(ReadLe32(package.data() + kIndexSizeOffset), 134u);
  EXPECT_EQ(ReadLe32(package.data() + kEntryCountOffset), 4u);
  PackageIndex index;
  IndexProblem refusal;
  ASSERT_TRUE(ParsePackageIndex(package.data(), package.size(), index, refusal)) << ToolText(refusal);
  // The data follows a header of 28 bytes and the index: 28 + 134 = 162.
  EXPECT_EQ(index.dataOffset, 162u);
  EXPECT_EQ(index.unpackedTotal, 14811088u);
  ASSERT_EQ(index.entries.size(), 4u);
  EXPECT_EQ(index.entries[3].path, "platforms/qwindows.dll");
  // The last file starts where the first three end: 302080 + 6023664 + 7008240 = 13333984. Adding
  // its own 1477104 bytes gives the total of 14811088.
  EXPECT_EQ(index.entries[3].offset, 13333984u);
  ExpectRoundTrip(package, contents, 28);
}

TEST(Lfpack, RoundTripsAcrossOptions) {
  struct Case {
    uint8_t dictProp;
    uint32_t preset;
    bool extreme;
    std::vector<size_t> sizes;
  };
  // The sizes cover the edges: a lone empty file, an empty file between two others (so entries 1
  // and 2 both start at 100000), files of one to three bytes, and one of 3145745 bytes, which
  // exceeds the 2 MiB an LZMA2 chunk can hold and so needs several.
  const std::vector<Case> cases = {
      {0, 0, false, {0}},       {0, 6, false, {100000, 0, 70000}},  // dictionary of 4 KiB, far smaller than the data
      {16, 9, true, {1, 2, 3}}, {22, 6, false, {3 * 1048576 + 17}}, {40, 0, false, {5000}},  // the largest property
      {28, 1, false, {}},                                                                    // no entries at all
  };
  for (const Case& c : cases) {
    // The helper's failures do not say which case they came from, so the trace adds the property.
    // Two cases share property 0.
    SCOPED_TRACE(static_cast<int>(c.dictProp));
    std::vector<lfpack::MemoryEntry> entries;
    Bytes contents;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      std::string name = "f";  // appended, not "f" + ...: GCC 12 -O3 reports a false -Wrestrict there
      name += std::to_string(i);
      entries.push_back({name, Content(c.sizes[i], static_cast<uint32_t>(i + 7))});
      contents.insert(contents.end(), entries.back().content.begin(), entries.back().content.end());
    }
    lfpack::PackOptions options{c.dictProp, c.preset, c.extreme};
    Bytes package;
    std::string error;
    ASSERT_TRUE(lfpack::BuildPackage(entries, options, package, error)) << error;
    ExpectRoundTrip(package, contents, c.dictProp);
  }
}

TEST(Lfpack, IncompressibleDataStillRoundTrips) {
  // Noise is where LZMA2 falls back to stored chunks. Those hold at most 64 KiB each, so 600000
  // bytes stored that way take at least ten.
  const Bytes random = lftest::PatternBytes(600000, 99);
  Bytes package;
  std::string error;
  ASSERT_TRUE(lfpack::BuildPackage({{"r.bin", random}}, lfpack::PackOptions{}, package, error)) << error;
  ExpectRoundTrip(package, random, lfpack::PackOptions{}.dictProp);
}

TEST(Lfpack, RefusesWhatTheReaderWouldRefuse) {
  // Each path breaks a rule of its own: a parent step, an empty component, a leading slash, a
  // colon, a reserved device name with an extension, a trailing slash, a zero byte and excessive
  // length. The zero byte needs the constructor that takes a length; without it the string would
  // end at "a", which is a legal path.
  const std::vector<std::string> badPaths = {
      "../x", "a//b", "/abs", "C:x", "con.txt", "a/", std::string("a\0b", 3), std::string(30001, 'p')};
  for (const std::string& path : badPaths) {
    Bytes package;
    std::string error;
    EXPECT_FALSE(lfpack::BuildPackage({{path, Bytes{1}}}, lfpack::PackOptions{}, package, error));
    // The message is checked as well, so that a refusal for some other reason does not pass.
    EXPECT_NE(error.find("path not allowed"), std::string::npos);
  }
  Bytes package;
  std::string error;
  // Both values are one past their range, 40 for the property and 9 for the preset, while the path
  // and content are good, so the option is the only ground for refusal.
  EXPECT_FALSE(lfpack::BuildPackage({{"a", Bytes{1}}}, lfpack::PackOptions{41, 6, false}, package, error));
  EXPECT_FALSE(lfpack::BuildPackage({{"a", Bytes{1}}}, lfpack::PackOptions{16, 10, false}, package, error));
}

TEST(Lfpack, DirectoryIsPackedInByteOrderWithEmptyFilesAndWithoutDirectories) {
  // Source and output are separate directories, because an output inside the packed directory is
  // refused.
  ScratchDir src;
  ScratchDir out;
  ASSERT_FALSE(src.Path().empty());
  ASSERT_FALSE(out.Path().empty());
  // The size is 2.5 MiB plus 5 bytes, so pieces of a power-of-two size end with a partial one.
  src.Write("setupui.exe", Content(2621445, 1));  // read in several pieces
  src.Write("Qt5Core.dll", Content(60236, 2));
  src.Write("platforms/qwindows.dll", Content(14771, 3));
  src.Write("data/empty.txt", Bytes{});
  src.Write("data/\xE4\xB8\xAD\xE6\x96\x87.txt", lftest::ToBytes("zh"));
  // Neither directory holds a file, so neither may appear in the index.
  fs::create_directories(src.Path() / "emptydir/inner");

  const std::string pkg = (out.Path() / "out.lfpk").string();
  std::string error;
  lfpack::PackOptions options;
  options.dictProp = 20;
  ASSERT_TRUE(lfpack::CreatePackageFromDirectory(pkg, src.Path().string(), options, error)) << error;
  const Bytes package = ReadAll(pkg);
  PackageIndex index;
  IndexProblem refusal;
  ASSERT_TRUE(ParsePackageIndex(package.data(), package.size(), index, refusal)) << ToolText(refusal);
  std::vector<std::string> paths;
  Bytes contents;
  // The expected contents are collected from disk in the order of the index, which is the order in
  // which the files lie in the data stream.
  for (const PackageEntry& e : index.entries) {
    paths.push_back(e.path);
    const Bytes content = ReadAll(src.Path() / PathFromUtf8(e.path));
    EXPECT_EQ(content.size(), e.size) << e.path;
    contents.insert(contents.end(), content.begin(), content.end());
  }
  // The order is that of unsigned bytes: 'Q' (0x51) comes before 'd' (0x64), and "data/e" (0x65)
  // before "data/" followed by 0xE4. A comparison of signed chars would put the 0xE4 name ahead of
  // "data/empty.txt".
  EXPECT_EQ(paths, (std::vector<std::string>{"Qt5Core.dll", "data/empty.txt", "data/\xE4\xB8\xAD\xE6\x96\x87.txt",
                                             "platforms/qwindows.dll", "setupui.exe"}));
  ExpectRoundTrip(package, contents, 20);
}

TEST(Lfpack, DirectoryWithAnIllegalNameOrALinkLeavesNoPackage) {
  // Variant 0 tries the reserved name in a subdirectory, variant 1 the link. Each has fresh
  // directories, so neither sees the other's files.
  for (int variant = 0; variant < 2; ++variant) {
    ScratchDir src;
    ScratchDir out;
    src.Write("ok.txt", lftest::ToBytes("1"));
    if (variant == 0) {
      src.Write("sub/aux.dat", lftest::ToBytes("2"));
      if (!fs::is_regular_file(src.Path() / "sub" / "aux.dat")) {
        continue;  // Windows holds no file of a reserved device name: there, no directory has one
      }
    } else {
      std::error_code ec;
      // The link points to a good file in the same directory, so it is refused for being a link
      // and not for its target.
      fs::create_symlink(src.Path() / "ok.txt", src.Path() / "link.txt", ec);
      if (ec) {
        continue;  // the Windows build's library makes no links; the end-to-end tests give it one
      }
    }
    const std::string pkg = (out.Path() / "out.lfpk").string();
    std::string error;
    EXPECT_FALSE(lfpack::CreatePackageFromDirectory(pkg, src.Path().string(), lfpack::PackOptions{}, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(pkg));
  }
}

TEST(Lfpack, CommandLineCreatesAndLists) {
  ScratchDir src;
  ScratchDir out;
  src.Write("a.txt", lftest::ToBytes("hello"));
  src.Write("b/c.bin", Bytes(3, 7));
  const std::string pkg = (out.Path() / "p.lfpk").string();
  const std::string listing = (out.Path() / "list.txt").string();
  // An ordinary file takes the unwanted output, which spares the test a null device whose name
  // depends on the platform.
  std::FILE* devnull = std::fopen((out.Path() / "discarded.txt").string().c_str(), "wb");
  ASSERT_NE(devnull, nullptr);
  EXPECT_EQ(
      lfpack::RunCommandLine({"create", pkg, src.Path().string(), "--dict-prop", "18", "--preset", "9", "--extreme"},
                             devnull, devnull),
      0);
  std::FILE* listOut = std::fopen(listing.c_str(), "wb");
  ASSERT_NE(listOut, nullptr);
  EXPECT_EQ(lfpack::RunCommandLine({"list", pkg}, listOut, devnull), 0);
  // Closing flushes the buffered text; the listing could read back incomplete otherwise.
  std::fclose(listOut);
  const std::string text = lftest::ToString(ReadAll(listing));
  const Bytes package = ReadAll(pkg);
  // The numbers follow from the two paths: 2 * 20 + 5 + 7 = 52 bytes of index, and 28 + 52 = 80
  // for the data offset. Property 18 stands for 2 << 20 = 2097152 bytes.
  const std::string expected =
      "magic LFPK\nversion 1\nentryCount 2\ndictProp 18 (2097152 bytes)\nindexSize 52\n"
      "packedSize " +
      std::to_string(package.size() - 80) +
      "\ndataOffset 80\nunpackedTotal 8\n"
      "entry 0 size 5 offset 0 flags 0 path a.txt\n"
      "entry 1 size 3 offset 5 flags 0 path b/c.bin\n";
  EXPECT_EQ(text, expected);

  // An output inside the directory it packs is refused: it would replace a file it packs.
  const std::string inside = (src.Path() / "self.lfpk").string();
  EXPECT_EQ(lfpack::RunCommandLine({"create", inside, src.Path().string()}, devnull, devnull), 1);
  EXPECT_FALSE(fs::exists(inside));

  // Exit code 2 marks a command line that is wrong in itself, and 1 a well-formed command that
  // could not be carried out, such as a missing file or folder.
  EXPECT_EQ(lfpack::RunCommandLine({"create", pkg, src.Path().string(), "--dict-prop", "41"}, devnull, devnull), 2);
  EXPECT_EQ(lfpack::RunCommandLine({"create", pkg, src.Path().string(), "--preset", "x"}, devnull, devnull), 2);
  EXPECT_EQ(lfpack::RunCommandLine({"list"}, devnull, devnull), 2);
  EXPECT_EQ(lfpack::RunCommandLine({"list", (out.Path() / "missing").string()}, devnull, devnull), 1);
  EXPECT_EQ(lfpack::RunCommandLine({"create", pkg, (out.Path() / "nodir").string()}, devnull, devnull), 1);
  std::fclose(devnull);
}

TEST(Lfpack, ListShowsWhatTheParserAcceptedBeforeARefusal) {
  lftest::PackageBuilder b;
  b.Add("good", "1");
  b.Add("bad", "2");
  // The first entry is one byte long, so the second should start at 1.
  b.entries[1].offset = 9;
  ScratchDir out;
  const std::string pkg = (out.Path() / "bad.lfpk").string();
  const Bytes bytes = b.Build();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before ListPackage opens it.
  std::ofstream(pkg, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string listing = (out.Path() / "list.txt").string();
  std::FILE* listOut = std::fopen(listing.c_str(), "wb");
  ASSERT_NE(listOut, nullptr);
  std::string error;
  EXPECT_FALSE(lfpack::ListPackage(pkg, listOut, error));
  std::fclose(listOut);
  EXPECT_EQ(error, "an entry's offset is not where the entry before it ends");
  const std::string text = lftest::ToString(ReadAll(listing));
  // The entry before the bad one is still listed, while the refused entry leaves no line.
  EXPECT_NE(text.find("entry 0 size 1 offset 0 flags 0 path good\n"), std::string::npos);
  EXPECT_EQ(text.find("path bad"), std::string::npos);
}

// Names are printed so that they cannot drive a terminal and say which bytes they hold: escape sequences,
// C0 and C1 controls, DEL and bytes that are no UTF-8 written out, a backslash doubled, other text kept.
TEST(Lfpack, ListShowsControlCharactersEscaped) {
  struct Case {
    std::string path;
    std::string shown;
  };
  // The C1 control U+009B is the pair C2 9B in UTF-8 and both bytes are written out, while U+00A0,
  // the pair C2 A0, is text and stays. The literal is split before "31m" because a hex escape
  // would otherwise swallow the digits.
  const Case cases[] = {
      {"\x1B]0;owned\x07\x1B[2J.txt", "\\x1B]0;owned\\x07\\x1B[2J.txt"},
      {"line\nbreak\rtab\t.txt", "line\\nbreak\\rtab\\t.txt"},
      {"csi\xC2\x9B"
       "31m\xC2\x85.txt",
       "csi\\xC2\\x9B31m\\xC2\\x85.txt"},
      {"del\x7F.txt", "del\\x7F.txt"},
      {"bad\xFF\x9B.txt", "bad\\xFF\\x9B.txt"},
      {"dir\\x1B.txt", "dir\\\\x1B.txt"},  // a backslash followed by "x1B" is not the byte 0x1B
      {"\xE6\x95\xB0\xE6\x8D\xAE \xC2\xA0\xC3\xA9.txt", "\xE6\x95\xB0\xE6\x8D\xAE \xC2\xA0\xC3\xA9.txt"},
  };
  lftest::PackageBuilder b;
  for (const Case& c : cases) {
    // Every file holds one byte, so the offset of entry i is i, which the expected lines below
    // rely on.
    b.Add(c.path, "x");
  }
  ScratchDir out;
  const std::string pkg = (out.Path() / "crafted.lfpk").string();
  const Bytes bytes = b.Build();
  std::ofstream(pkg, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string listing = (out.Path() / "list.txt").string();
  std::FILE* listOut = std::fopen(listing.c_str(), "wb");
  ASSERT_NE(listOut, nullptr);
  std::string error;
  EXPECT_TRUE(lfpack::ListPackage(pkg, listOut, error)) << error;
  std::fclose(listOut);
  const std::string text = lftest::ToString(ReadAll(listing));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string line =
        "entry " + std::to_string(i) + " size 1 offset " + std::to_string(i) + " flags 0 path " + cases[i].shown + "\n";
    EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
  }
  // The newline is missing from this list because it ends every line of the listing; the count
  // below covers it.
  for (const char control : {'\x1B', '\x07', '\r', '\t', '\x7F'}) {
    EXPECT_EQ(text.find(control), std::string::npos) << static_cast<int>(control);
  }
  EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos);
  // Eight header lines, from magic to unpackedTotal, and one line for each of the seven entries
  // make 15. A newline printed raw from the second name would make it 16.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8 + static_cast<std::ptrdiff_t>(std::size(cases)));
}

// A package whose header is refused still has its header fields shown; the magic's bytes are escaped.
TEST(Lfpack, ListShowsARefusedMagicEscaped) {
  lftest::PackageBuilder b;
  b.Add("a.txt", "1");
  // These four bytes printed raw would clear a terminal's screen.
  b.magic = {'\x1B', '[', '2', 'J'};
  ScratchDir out;
  const std::string pkg = (out.Path() / "magic.lfpk").string();
  const Bytes bytes = b.Build();
  std::ofstream(pkg, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string listing = (out.Path() / "list.txt").string();
  std::FILE* listOut = std::fopen(listing.c_str(), "wb");
  ASSERT_NE(listOut, nullptr);
  std::string error;
  EXPECT_FALSE(lfpack::ListPackage(pkg, listOut, error));
  std::fclose(listOut);
  const std::string text = lftest::ToString(ReadAll(listing));
  // Searching backwards from position 0 can match only at the start, so this tests that the
  // listing begins with the escaped magic.
  EXPECT_EQ(text.rfind("magic \\x1B[2J\nversion 1\n", 0), 0u) << text;
}

}  // namespace
