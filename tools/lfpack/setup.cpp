/*
 * Builds a setup program from a stub executable by replacing its resources: RunSetupCommand reads
 * the arguments, loads the stub, puts the package into STAGE with its SHA-256 beside it, and then
 * changes the icon and the version record if asked to. The resource list read from the stub is the
 * state these steps share; each edits it in memory, and WriteImage turns it into the new file's
 * bytes. The output gets its final name only through a rename at the end, so a failure before that
 * leaves an existing output as it was.
 */
#include "tools/lfpack/setup.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "fsutil/text.h"
#include "lzma2/dict_prop.h"
#include "package/format.h"
#include "package/reader.h"
#include "tools/lfpack/lfpack.h"

namespace lfpack {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using peres::Resource;
using peres::ResourceKey;

// Resource type numbers as Windows defines them.
constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtRcdata = 10;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint16_t kRtVersion = 16;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Little-endian fields at a byte offset (the package format's readers and writers).
uint16_t Get16(const Bytes& b, size_t at) { return ReadLe16(b.data() + at); }
uint32_t Get32(const Bytes& b, size_t at) { return ReadLe32(b.data() + at); }
void Put32(Bytes& b, size_t at, uint32_t v) { WriteLe32(b.data() + at, v); }
void Append16(Bytes& b, uint16_t v) {
  b.resize(b.size() + 2);
  WriteLe16(b.data() + b.size() - 2, v);
}
void Pad4(Bytes& b) { b.resize((b.size() + 3) & ~size_t{3}, 0); }

bool ReadFile(const std::string& path, Bytes& out, std::string& error) {
  std::error_code ec;
  // A directory can be opened for reading on POSIX systems and fails only at the read, so it is
  // refused by name first.
  if (fs::is_directory(path, ec)) {
    error = "cannot read " + path + ": it is a directory";
    return false;
  }
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    error = "cannot open " + path;
    return false;
  }
  out.clear();
  uint8_t piece[1 << 16];
  const uint64_t expected = fs::file_size(path, ec);
  if (!ec) {
    out.reserve(static_cast<size_t>(expected));
  }
  for (;;) {
    const size_t n = std::fread(piece, 1, sizeof(piece), in);
    out.insert(out.end(), piece, piece + n);
    // A short read means the end or an error, and ferror tells them apart after the loop. A file
    // of exactly 65536 bytes takes a second read of 0 bytes.
    if (n < sizeof(piece)) {
      break;
    }
  }
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- version record

// A node of the version record: wLength, wValueLength, wType, the key with its zero, padding, the value,
// padding, the children. For a leaf, `value` holds every byte from the value to the node's end.
struct VersionNode {
  // Counts 16-bit units, closing zero included, when `type` is 1, and bytes otherwise.
  // WriteVersionNode copies it as it stands, so whoever changes `value` must set it too.
  uint16_t valueLength = 0;
  uint16_t type = 0;
  std::u16string key;
  Bytes value;
  std::vector<VersionNode> children;
};

// Leaves are the strings of a string table and the entries of VarFileInfo; `depth` 0 is the root.
bool ParseVersionNode(const Bytes& data, size_t offset, size_t limit, int depth, bool leaf, VersionNode& node,
                      size_t& end, std::string& error) {
  // `limit` is the end of the parent, so a child cannot reach past it. Six bytes hold the three
  // fields read next. The levels are root, StringFileInfo or VarFileInfo, string table, and
  // string, which makes 3 the deepest.
  if (offset + 6 > limit || depth > 3) {
    error = "the stub's version record is damaged";
    return false;
  }
  const size_t length = Get16(data, offset);
  node.valueLength = Get16(data, offset + 2);
  node.type = Get16(data, offset + 4);
  // The length counts from the node's first byte, so it can be no less than the 6 bytes of its own
  // fields; this also makes each step of the child loop move forward.
  end = offset + length;
  if (length < 6 || end > limit) {
    error = "the stub's version record is damaged";
    return false;
  }
  size_t pos = offset + 6;
  for (;;) {
    if (pos + 2 > end) {
      error = "the stub's version record is damaged";
      return false;
    }
    const uint16_t unit = Get16(data, pos);
    pos += 2;
    if (unit == 0) {
      break;
    }
    node.key += static_cast<char16_t>(unit);
  }
  // Padding is measured from the start of the whole record, which is offset 0. The root's key
  // VS_VERSION_INFO takes 16 units with its zero, so it ends at 6 + 32 = 38 and the value starts
  // at 40.
  pos = (pos + 3) & ~size_t{3};
  if (leaf) {
    if (pos > end) {
      error = "the stub's version record is damaged";
      return false;
    }
    // All bytes up to the end are kept and written back as they are, whatever valueLength says.
    node.value.assign(data.begin() + static_cast<std::ptrdiff_t>(pos), data.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
  }
  // The length of text counts UTF-16 units and that of binary data counts bytes: a 52-byte fixed
  // part has valueLength 52, while a text of 4 units takes 8 bytes.
  const size_t valueSize = node.type == 1 ? size_t{node.valueLength} * 2 : node.valueLength;
  if (pos + valueSize > end) {
    error = "the stub's version record is damaged";
    return false;
  }
  node.value.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                    data.begin() + static_cast<std::ptrdiff_t>(pos + valueSize));
  pos = (pos + valueSize + 3) & ~size_t{3};
  while (pos < end) {
    // At depth 1 the key decides: VarFileInfo holds its entries directly, while any other key is
    // read as holding string tables, whose children are leaves at depth 3.
    const bool childLeaf = depth == 2 || (depth == 1 && node.key == u"VarFileInfo");
    VersionNode child;
    size_t childEnd = 0;
    if (!ParseVersionNode(data, pos, end, depth + 1, childLeaf, child, childEnd, error)) {
      return false;
    }
    node.children.push_back(std::move(child));
    pos = (childEnd + 3) & ~size_t{3};
  }
  return true;
}

// A child is built as if it began at offset 0. Padding before it is appended puts it on a multiple
// of 4, so the alignment inside it still holds in the whole record. Padding after a child belongs
// to the parent and is not in the child's length.
Bytes WriteVersionNode(const VersionNode& node) {
  Bytes out;
  Append16(out, 0);
  Append16(out, node.valueLength);
  Append16(out, node.type);
  for (char16_t c : node.key) {
    Append16(out, static_cast<uint16_t>(c));
  }
  Append16(out, 0);
  Pad4(out);
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const VersionNode& child : node.children) {
    Pad4(out);
    const Bytes bytes = WriteVersionNode(child);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  // The length is known only now and replaces the zero written first. Just its low 16 bits fit;
  // EditVersionRecord refuses a root above 65535 bytes, and the root contains each child.
  out[0] = static_cast<uint8_t>(out.size());
  out[1] = static_cast<uint8_t>(out.size() >> 8);
  return out;
}

// "1.0" gives 8 bytes of value and a valueLength of 4, the closing zero counted. Text too long for
// the 16-bit count also makes the record too long, which EditVersionRecord refuses.
VersionNode StringLeaf(const std::u16string& key, const std::u16string& value) {
  VersionNode leaf;
  leaf.type = 1;
  leaf.key = key;
  // An empty value: length 0, with one zero unit where the text would be.
  for (char16_t c : value) {
    Append16(leaf.value, static_cast<uint16_t>(c));
  }
  Append16(leaf.value, 0);
  leaf.valueLength = value.empty() ? 0 : static_cast<uint16_t>(value.size() + 1);
  return leaf;
}

// ---------------------------------------------------------------- command line

struct SetupOptions {
  std::string out;
  std::string stub;
  std::string from;
  std::string package;
  std::string icon;
  PackOptions pack;
  bool packOptionGiven = false;
  VersionChanges version;
};

// `value` is also written when the number is above `max`, so it means something only after true is
// returned.
bool ParseSmallNumber(const std::string& text, uint32_t max, uint32_t& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty() && value <= max;
}

bool ParseSetupArguments(const std::vector<std::string>& args, SetupOptions& o, std::string& error) {
  if (args.empty() || args[0].empty() || args[0][0] == '-') {
    error = "the first argument must be the output file";
    return false;
  }
  o.out = args[0];
  bool versionGiven = false;
  std::u16string productVersion;
  bool productVersionGiven = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--extreme") {
      o.pack.extreme = true;
      o.packOptionGiven = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      error = "option " + a + " is unknown or lacks its value";
      return false;
    }
    const std::string& v = args[++i];
    uint32_t number = 0;
    std::u16string text;
    // Appends in the order given. A key given twice is appended twice, and EditVersionRecord,
    // which applies the list in order, leaves the last value.
    const auto textValue = [&](const char16_t* key) {
      if (!Utf8ToUtf16(v, text)) {
        error = "the value of " + a + " is not valid UTF-8";
        return false;
      }
      o.version.strings.emplace_back(key, text);
      return true;
    };
    if (a == "--stub") {
      o.stub = v;
    } else if (a == "--from") {
      o.from = v;
    } else if (a == "--package") {
      o.package = v;
    } else if (a == "--icon") {
      o.icon = v;
    } else if (a == "--dict-prop" && ParseSmallNumber(v, kLzma2MaxDictProp, number)) {
      o.pack.dictProp = static_cast<uint8_t>(number);
      o.packOptionGiven = true;
    } else if (a == "--preset" && ParseSmallNumber(v, 9, number)) {
      o.pack.preset = number;
      o.packOptionGiven = true;
    } else if (a == "--version") {
      if (!ParseVersion(v, o.version.numbers)) {
        error = "--version must be four numbers of at most 65535 (A.B.C.D), not \"" + v + "\"";
        return false;
      }
      o.version.setNumbers = true;
      versionGiven = true;
    } else if (a == "--product-version") {
      if (!Utf8ToUtf16(v, productVersion)) {
        error = "the value of " + a + " is not valid UTF-8";
        return false;
      }
      productVersionGiven = true;
    } else if (a == "--product-name") {
      if (!textValue(u"ProductName")) return false;
    } else if (a == "--company") {
      if (!textValue(u"CompanyName")) return false;
    } else if (a == "--description") {
      if (!textValue(u"FileDescription")) return false;
    } else if (a == "--copyright") {
      if (!textValue(u"LegalCopyright")) return false;
    } else {
      // A number out of range for --dict-prop or --preset arrives here too: its branch is not
      // taken and no later one matches.
      error = "bad option " + a + " " + v;
      return false;
    }
  }
  if (o.stub.empty()) {
    error = "--stub STUB.exe is required";
    return false;
  }
  if (o.from.empty() == o.package.empty()) {
    error = "give exactly one of --from DIR and --package PKG.lfpk";
    return false;
  }
  if (o.packOptionGiven && o.from.empty()) {
    error = "--dict-prop, --preset and --extreme apply only with --from";
    return false;
  }
  // --version fills the version strings too (FileVersion always, ProductVersion unless given as text).
  if (versionGiven) {
    std::u16string dotted;
    Utf8ToUtf16(std::to_string(o.version.numbers[0]) + "." + std::to_string(o.version.numbers[1]) + "." +
                    std::to_string(o.version.numbers[2]) + "." + std::to_string(o.version.numbers[3]),
                dotted);
    o.version.strings.emplace_back(u"FileVersion", dotted);
    if (!productVersionGiven) {
      o.version.strings.emplace_back(u"ProductVersion", dotted);
    }
  }
  if (productVersionGiven) {
    o.version.strings.emplace_back(u"ProductVersion", productVersion);
  }
  return true;
}

// fs::equivalent finds one file under two names, such as a link, but needs both to exist; the
// comparison of resolved names serves an output that is not there yet.
bool SamePath(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec)) {
    return true;
  }
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// Both paths are made absolute and links in their existing part are resolved before the comparison
// by name. Relative to /a/in, the path /a/in/x gives "x" and is inside, /a/out/x gives "../out/x"
// and is not; the directory itself gives "." and counts as inside.
bool IsInside(const std::string& path, const std::string& dir) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  const fs::path d = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  const fs::path relative = p.lexically_relative(d);
  return !relative.empty() && *relative.begin() != "..";
}

// Compares without regard to ASCII case, since Windows normally treats file names that differ only
// in case as the same: "Stage.LFPK" matches.
bool IsStageCopyName(const std::string& component) {
  static const char kName[] = "stage.lfpk";
  if (component.size() != sizeof(kName) - 1) {
    return false;
  }
  for (size_t i = 0; i < component.size(); ++i) {
    char c = component[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != kName[i]) {
      return false;
    }
  }
  return true;
}

// Reads the package at `path`, judged by the stub's own reader, and refuses a top-level stage.lfpk.
bool LoadPackage(const std::string& path, Bytes& package, std::string& error) {
  PackageIndex index;
  std::string readerError;
  if (!ReadPackageIndex(Utf8ToWide(path), index, readerError)) {
    error = "the package " + path + " is refused by the reader: " + readerError;
    return false;
  }
  for (const PackageEntry& entry : index.entries) {
    // Only the part before the first separator counts, so stage.lfpk/a is refused as well and
    // data/stage.lfpk passes. Without a separator the whole path is the part.
    const size_t cut = entry.path.find_first_of("/\\");
    if (IsStageCopyName(entry.path.substr(0, cut))) {
      error = "the payload has a top-level entry " + entry.path.substr(0, cut) +
              ", the name under which the setup writes its own package copy";
      return false;
    }
  }
  if (!ReadFile(path, package, error)) {
    return false;
  }
  if (package.size() > 0x7FFFFFFFu) {
    error = "the package is too large for one executable";
    return false;
  }
  return true;
}

// A temporary file beside `out` (same directory, so the final rename stays on one file system).
bool MakeTempBeside(const std::string& out, std::string& temp, int& fd, std::string& error) {
  // mkstemp fills the six X in place and creates the file with access for its owner alone. After
  // success the caller owns both the descriptor and the file and must close the one and remove or
  // rename the other.
  std::string pattern = out + ".XXXXXX";
  fd = mkstemp(pattern.data());
  if (fd < 0) {
    error = "cannot create a temporary file beside " + out;
    return false;
  }
  temp = pattern;
  return true;
}

bool WriteAll(int fd, const Bytes& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Swaps the images of the icon group IDI_APP but keeps the group's name and language. On failure
// `resources` may be half changed and must not be written out.
bool ReplaceIcon(std::vector<Resource>& resources, const std::vector<IconImage>& images, std::string& error) {
  auto group = std::find_if(resources.begin(), resources.end(), [](const Resource& r) {
    return r.type == ResourceKey::Id(kRtGroupIcon) && peres::KeyIsName(r.name, u"IDI_APP");
  });
  if (group == resources.end()) {
    error = "the stub has no icon group IDI_APP";
    return false;
  }
  // Copied now, because `group` points into the vector that erase_if rearranges.
  const uint16_t language = group->language;
  const ResourceKey groupName = group->name;
  // The images the old group lists are removed with it.
  std::vector<uint16_t> oldImages;
  const Bytes& old = group->data;
  if (old.size() >= 6) {
    const size_t count = Get16(old, 4);
    // An entry of the group has 14 bytes with the image number in the last 2. The second condition
    // stops at the data's real end when the count promises more entries than there are.
    for (size_t i = 0; i < count && 6 + i * 14 + 14 <= old.size(); ++i) {
      oldImages.push_back(Get16(old, 6 + i * 14 + 12));
    }
  }
  std::erase_if(resources, [&](const Resource& r) {
    if (r.type == ResourceKey::Id(kRtGroupIcon) && r.name == groupName && r.language == language) {
      return true;
    }
    return r.type == ResourceKey::Id(kRtIcon) && !r.name.isName && r.language == language &&
           std::find(oldImages.begin(), oldImages.end(), r.name.id) != oldImages.end();
  });
  Bytes directory;
  Append16(directory, 0);
  Append16(directory, 1);
  Append16(directory, static_cast<uint16_t>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const uint16_t number = static_cast<uint16_t>(i + 1);
    // New images are numbered from 1. After the removal above, a number still in use in this
    // language is not one of the old group's, so it is refused rather than entered twice.
    const bool taken = std::any_of(resources.begin(), resources.end(), [&](const Resource& r) {
      return r.type == ResourceKey::Id(kRtIcon) && r.name == ResourceKey::Id(number) && r.language == language;
    });
    if (taken) {
      error = "icon image number " + std::to_string(number) + " belongs to another icon group of the stub";
      return false;
    }
    // The first 8 bytes are the same in an icon file and in a group. The file's entry then has the
    // size and a 4-byte offset, the group's has the size and a 2-byte image number, hence 16 bytes
    // against 14.
    directory.insert(directory.end(), images[i].entry, images[i].entry + 8);
    const size_t at = directory.size();
    directory.resize(at + 4);
    Put32(directory, at, static_cast<uint32_t>(images[i].data.size()));
    Append16(directory, number);
    resources.push_back(Resource{ResourceKey::Id(kRtIcon), ResourceKey::Id(number), language, 0, images[i].data});
  }
  resources.push_back(Resource{ResourceKey::Id(kRtGroupIcon), groupName, language, 0, directory});
  return true;
}

int Fail(std::FILE* err, const std::string& text) {
  std::fprintf(err, "lfpack setup: %s\n", text.c_str());
  return 1;
}

}  // namespace

// Checks the directory first, then copies each image out with the 8 leading bytes of its entry.
// When false is returned, `images` may hold those before the bad one.
bool ParseIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>& images, std::string& error) {
  images.clear();
  if (file.size() < 6 || Get16(file, 0) != 0 || Get16(file, 2) != 1) {
    error = "not an icon file";
    return false;
  }
  const size_t count = Get16(file, 4);
  if (count == 0) {
    error = "the icon file holds no image";
    return false;
  }
  if (6 + count * 16 > file.size()) {
    error = "the icon file's directory is cut off";
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    const size_t e = 6 + i * 16;
    const uint32_t size = Get32(file, e + 8);
    const uint32_t offset = Get32(file, e + 12);
    // An image may not overlap the directory, which for two images ends at 6 + 32 = 38. The sum is
    // taken in 64 bits because two 32-bit fields could wrap to a small number.
    if (size == 0 || offset < 6 + count * 16 || static_cast<uint64_t>(offset) + size > file.size()) {
      error = "icon image " + std::to_string(i + 1) + " lies outside the icon file";
      return false;
    }
    IconImage image;
    std::copy(file.begin() + static_cast<std::ptrdiff_t>(e), file.begin() + static_cast<std::ptrdiff_t>(e + 8),
              image.entry);
    image.data.assign(file.begin() + offset, file.begin() + offset + size);
    const bool png = size >= 8 + 8 + 13 && std::equal(kPngSignature, kPngSignature + 8, image.data.begin());
    const uint32_t headerSize = size >= 4 ? Get32(image.data, 0) : 0;
    const bool bmp = (headerSize == 40 || headerSize == 108 || headerSize == 124) && size > headerSize;
    if (!png && !bmp) {
      error = "icon image " + std::to_string(i + 1) + " is neither a PNG nor a BMP image";
      return false;
    }
    images.push_back(std::move(image));
  }
  return true;
}

bool ParseVersion(const std::string& text, uint16_t (&parts)[4]) {
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t end = i < 3 ? text.find('.', start) : text.size();
    if (end == std::string::npos) {
      return false;
    }
    const std::string part = text.substr(start, end - start);
    uint32_t value = 0;
    if (part.empty() || part.size() > 5 || !ParseSmallNumber(part, 65535, value)) {
      return false;
    }
    parts[i] = static_cast<uint16_t>(value);
    start = end + 1;
  }
  return true;
}

bool Utf8ToUtf16(const std::string& text, std::u16string& out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    uint32_t cp = 0;
    size_t n = 0;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1Fu;
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0Fu;
      n = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07u;
      n = 4;
    } else {
      return false;
    }
    if (i + n > text.size()) {
      return false;
    }
    for (size_t k = 1; k < n; ++k) {
      const uint8_t t = static_cast<uint8_t>(text[i + k]);
      if ((t & 0xC0) != 0x80) {
        return false;
      }
      cp = cp << 6 | (t & 0x3Fu);
    }
    // Refuses what the lead byte alone lets through: longer forms than needed, such as E0 80 80,
    // numbers above 10FFFF, and surrogates.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: the upper 10 bits, 0x3D, give 0xD83D and the lower 10,
      // 0x200, give 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return true;
}

bool EditVersionRecord(const std::vector<uint8_t>& record, const VersionChanges& changes, std::vector<uint8_t>& out,
                       std::string& error) {
  VersionNode root;
  size_t end = 0;
  if (!ParseVersionNode(record, 0, record.size(), 0, false, root, end, error)) {
    return false;
  }
  if (root.key != u"VS_VERSION_INFO" || root.value.size() < 52 || Get32(root.value, 0) != 0xFEEF04BD) {
    error = "the stub's version record has no fixed part";
    return false;
  }
  if (changes.setNumbers) {
    const uint32_t high = static_cast<uint32_t>(changes.numbers[0]) << 16 | changes.numbers[1];
    const uint32_t low = static_cast<uint32_t>(changes.numbers[2]) << 16 | changes.numbers[3];
    Put32(root.value, 8, high);
    Put32(root.value, 12, low);
    Put32(root.value, 16, high);
    Put32(root.value, 20, low);
  }
  for (const auto& change : changes.strings) {
    const std::u16string& key = change.first;
    const std::u16string& value = change.second;
    bool tableFound = false;
    for (VersionNode& info : root.children) {
      if (info.key != u"StringFileInfo") {
        continue;
      }
      for (VersionNode& table : info.children) {
        // The change goes into each string table, so a record with several languages shows the
        // same text in all.
        tableFound = true;
        auto leaf = std::find_if(table.children.begin(), table.children.end(),
                                 [&](const VersionNode& n) { return n.key == key; });
        if (leaf == table.children.end()) {
          table.children.push_back(StringLeaf(key, value));
        } else {
          *leaf = StringLeaf(key, value);
        }
      }
    }
    if (!tableFound) {
      error = "the stub's version record has no string table";
      return false;
    }
  }
  out = WriteVersionNode(root);
  if (out.size() > 0xFFFF) {
    error = "the version record would be longer than 65535 bytes";
    return false;
  }
  return true;
}

int RunSetupCommand(const std::vector<std::string>& args, std::FILE* err) {
  SetupOptions o;
  std::string error;
  if (!ParseSetupArguments(args, o, error)) {
    std::fprintf(err, "lfpack setup: %s\n", error.c_str());
    return 2;
  }
  if (SamePath(o.out, o.stub)) {
    return Fail(err, "the output file " + o.out + " is the stub itself");
  }
  std::error_code ec;
  if (!o.from.empty()) {
    if (!fs::is_directory(o.from, ec)) {
      return Fail(err, "--from " + o.from + " is not a directory");
    }
    // The temporary package lies beside the output, so it too would be inside the folder that is
    // being packed.
    if (IsInside(o.out, o.from)) {
      return Fail(err, "the output file " + o.out + " lies inside the payload directory " + o.from);
    }
  }
  if (fs::is_directory(o.out, ec)) {
    return Fail(err, "the output path " + o.out + " is a directory");
  }

  Bytes stubFile;
  if (!ReadFile(o.stub, stubFile, error)) {
    return Fail(err, error);
  }
  peres::Image image;
  if (!peres::OpenImage(std::move(stubFile), image, error)) {
    return Fail(err, "the stub " + o.stub + ": " + error);
  }
  std::vector<Resource> resources;
  if (!peres::ReadResources(image, resources, error)) {
    return Fail(err, "the stub " + o.stub + ": " + error);
  }
  const auto isStage = [](const Resource& r) {
    return r.type == ResourceKey::Id(kRtRcdata) && peres::KeyIsName(r.name, u"STAGE");
  };
  // Exactly one STAGE is needed, since its language is also given to the hash and replacing one of
  // several would leave an old package.
  const size_t stages = static_cast<size_t>(std::count_if(resources.begin(), resources.end(), isStage));
  if (stages == 0) {
    return Fail(err, "the stub " + o.stub + " has no STAGE resource");
  }
  if (stages > 1) {
    return Fail(err, "the stub " + o.stub + " has STAGE in more than one language");
  }

  std::vector<IconImage> icon;
  if (!o.icon.empty()) {
    Bytes iconFile;
    if (!ReadFile(o.icon, iconFile, error)) {
      return Fail(err, error);
    }
    if (!ParseIconFile(iconFile, icon, error)) {
      return Fail(err, o.icon + ": " + error);
    }
  }

  // The payload: packed from the directory into a temporary file beside the output, or read as it is.
  Bytes package;
  if (!o.from.empty()) {
    std::string temp;
    int fd = -1;
    if (!MakeTempBeside(o.out, temp, fd, error)) {
      return Fail(err, error);
    }
    close(fd);
    const bool packed = CreatePackageFromDirectory(temp, o.from, o.pack, error) && LoadPackage(temp, package, error);
    // Removed on success and on failure alike: the package is in memory by then or is given up.
    std::remove(temp.c_str());
    if (!packed) {
      return Fail(err, error);
    }
  } else if (!LoadPackage(o.package, package, error)) {
    return Fail(err, error);
  }

  // STAGE and its hash in STAGE's language.
  auto stage = std::find_if(resources.begin(), resources.end(), isStage);
  const uint16_t language = stage->language;
  Bytes digest(32);
  unsigned int digestSize = 0;
  // The hash must be taken before the package is moved into the resource, which leaves `package`
  // without its bytes.
  if (EVP_Digest(package.data(), package.size(), digest.data(), &digestSize, EVP_sha256(), nullptr) != 1 ||
      digestSize != 32) {
    return Fail(err, "libcrypto cannot compute the SHA-256 of the package");
  }
  stage->data = std::move(package);
  // An old hash goes first, whatever its language, so that one remains. `stage` must not be used
  // after this point because erasing moves elements.
  std::erase_if(resources, [](const Resource& r) {
    return r.type == ResourceKey::Id(kRtRcdata) && peres::KeyIsName(r.name, u"STAGE_SHA256");
  });
  resources.push_back(Resource{ResourceKey::Id(kRtRcdata), ResourceKey::Name(u"STAGE_SHA256"), language, 0, digest});

  if (!icon.empty() && !ReplaceIcon(resources, icon, error)) {
    return Fail(err, "the stub " + o.stub + ": " + error);
  }
  if (o.version.setNumbers || !o.version.strings.empty()) {
    // Searched only now, as the steps above may have moved the elements.
    auto version = std::find_if(resources.begin(), resources.end(), [](const Resource& r) {
      return r.type == ResourceKey::Id(kRtVersion) && r.name == ResourceKey::Id(1);
    });
    if (version == resources.end()) {
      return Fail(err, "the stub " + o.stub + " has no version record");
    }
    Bytes record;
    if (!EditVersionRecord(version->data, o.version, record, error)) {
      return Fail(err, error);
    }
    version->data = record;
  }

  Bytes output;
  bool removedSignature = false;
  if (!peres::WriteImage(image, resources, output, removedSignature, error)) {
    return Fail(err, error);
  }
  if (removedSignature) {
    std::fprintf(err, "lfpack setup: the stub's signature (certificate table) is removed; sign the setup anew\n");
  }

  std::string temp;
  int fd = -1;
  if (!MakeTempBeside(o.out, temp, fd, error)) {
    return Fail(err, error);
  }
  // mkstemp gives access to the owner alone, so wider rights are set before the file takes its
  // final name. A close that fails counts as a failed write, for it may report late errors.
  const bool written = WriteAll(fd, output) && fchmod(fd, 0644) == 0;
  const bool closed = close(fd) == 0;
  // The rename comes last and replaces an existing output in one step, so no half-written setup is
  // seen under that name.
  if (!written || !closed || std::rename(temp.c_str(), o.out.c_str()) != 0) {
    std::remove(temp.c_str());
    return Fail(err, "cannot write " + o.out);
  }
  return 0;
}

}  // namespace lfpack
