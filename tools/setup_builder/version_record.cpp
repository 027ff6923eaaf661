/*
 * Parses a version record into a tree of nodes, reads or changes the tree, and writes it back as
 * bytes. Reading and editing share one parser and make the same test of the root, so both refuse
 * the same records at that stage. Values stay raw bytes in the tree, while node lengths are
 * dropped after parsing and computed again by the writer, so a string can grow or shrink without
 * offsets being moved by hand. The 16-bit length field bounds the whole result, which the editor
 * checks once after writing.
 */
#include "tools/setup_builder/version_record.h"

#include <algorithm>

#include "encoding/little_endian.h"

namespace lfpack {

namespace {

using Bytes = std::vector<uint8_t>;

// Rounds the size up to a multiple of 4 with zero bytes: 10 becomes 12, and 12 stays 12.
void Pad4(Bytes& b) { b.resize((b.size() + 3) & ~size_t{3}, 0); }

// A node of the version record: wLength, wValueLength, wType, the key with its zero, padding, the value,
// padding, the children. For a leaf, `value` holds every byte from the value to the node's end.
struct VersionNode {
  // Carried through as read, because its unit varies: UTF-16 units for text (type 1), bytes for
  // binary data.
  uint16_t valueLength = 0;
  uint16_t type = 0;
  std::u16string key;
  Bytes value;
  std::vector<VersionNode> children;
};

// Leaves are the strings of a string table and the entries of VarFileInfo; `depth` 0 is the root.
bool ParseVersionNode(const Bytes& data, size_t offset, size_t limit, int depth, bool leaf, VersionNode& node,
                      size_t& end, std::string& error) {
  // The three 16-bit words of the header must lie inside the parent before they are read. Offsets
  // count from the start of the record.
  if (offset + 6 > limit || depth > 3) {
    error = "the stub's version record is damaged";
    return false;
  }
  const size_t length = ReadLe16(data, offset);
  node.valueLength = ReadLe16(data, offset + 2);
  node.type = ReadLe16(data, offset + 4);
  end = offset + length;
  // A length of 0 would leave the parent's loop on the same child for ever, and an end past
  // `limit` would let a child read its parent's neighbours.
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
    const uint16_t unit = ReadLe16(data, pos);
    pos += 2;
    if (unit == 0) {
      break;
    }
    node.key += static_cast<char16_t>(unit);
  }
  pos = (pos + 3) & ~size_t{3};
  if (leaf) {
    if (pos > end) {
      error = "the stub's version record is damaged";
      return false;
    }
    // The value length is not consulted for a leaf; taking the bytes up to the node's end keeps
    // them whole whichever unit that length was counted in.
    node.value.assign(data.begin() + static_cast<std::ptrdiff_t>(pos), data.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
  }
  // With a value length of 4, a text node takes 8 bytes and a binary one takes 4.
  const size_t valueSize = node.type == 1 ? size_t{node.valueLength} * 2 : node.valueLength;
  if (pos + valueSize > end) {
    error = "the stub's version record is damaged";
    return false;
  }
  node.value.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                    data.begin() + static_cast<std::ptrdiff_t>(pos + valueSize));
  pos = (pos + valueSize + 3) & ~size_t{3};
  while (pos < end) {
    // The root is at depth 0, StringFileInfo and VarFileInfo at 1, a string table at 2 and its
    // strings at 3. VarFileInfo has no table level, so its children are leaves already at depth 2.
    const bool childLeaf = depth == 2 || (depth == 1 && node.key == u"VarFileInfo");
    VersionNode child;
    size_t childEnd = 0;
    if (!ParseVersionNode(data, pos, end, depth + 1, childLeaf, child, childEnd, error)) {
      return false;
    }
    node.children.push_back(std::move(child));
    // A length leaves out the padding behind its node: a child ending at 70 puts the next one at
    // 72. After the last child the rounding may pass `end`, which simply ends the loop.
    pos = (childEnd + 3) & ~size_t{3};
  }
  return true;
}

Bytes WriteVersionNode(const VersionNode& node) {
  Bytes out;
  // Holds the place of wLength, which is known only once the children are in.
  AppendLe16(out, 0);
  AppendLe16(out, node.valueLength);
  AppendLe16(out, node.type);
  for (char16_t c : node.key) {
    AppendLe16(out, static_cast<uint16_t>(c));
  }
  AppendLe16(out, 0);
  Pad4(out);
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const VersionNode& child : node.children) {
    // Padding goes in front of a child, so a node's length never counts bytes behind its last one.
    // Since each child starts on a multiple of 4, the padding it computed from its own start still
    // fits here.
    Pad4(out);
    const Bytes bytes = WriteVersionNode(child);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  // A text node with key "A" and value "1.0" has 6 + 2 + 2 = 10 bytes, padded to 12, plus 8 of
  // value: length 20, stored as 14 00.
  out[0] = static_cast<uint8_t>(out.size());
  out[1] = static_cast<uint8_t>(out.size() >> 8);
  return out;
}

VersionNode StringLeaf(const std::u16string& key, const std::u16string& value) {
  VersionNode leaf;
  leaf.type = 1;
  leaf.key = key;
  // An empty value: length 0, with one zero unit where the text would be.
  for (char16_t c : value) {
    AppendLe16(leaf.value, static_cast<uint16_t>(c));
  }
  AppendLe16(leaf.value, 0);
  // The count includes the closing zero, so "1.0" gives 4. A text too long for 16 bits wraps here,
  // but its bytes alone push the record over the limit EditVersionRecord checks.
  leaf.valueLength = value.empty() ? 0 : static_cast<uint16_t>(value.size() + 1);
  return leaf;
}

}  // namespace

bool ReadVersionRecord(const std::vector<uint8_t>& record, VersionFacts& out, std::string& error) {
  out = VersionFacts{};
  VersionNode root;
  size_t end = 0;
  if (!ParseVersionNode(record, 0, record.size(), 0, false, root, end, error)) {
    // The parser's message speaks of the stub, but the record read here need not come from one.
    error = "the version record is damaged";
    return false;
  }
  if (root.key != u"VS_VERSION_INFO" || root.value.size() < 52 || ReadLe32(root.value, 0) != 0xFEEF04BD) {
    error = "the version record has no fixed part";
    return false;
  }
  for (int i = 0; i < 2; ++i) {
    const uint32_t high = ReadLe32(root.value, 8 + 8 * static_cast<size_t>(i));
    const uint32_t low = ReadLe32(root.value, 12 + 8 * static_cast<size_t>(i));
    uint16_t* numbers = i == 0 ? out.fileVersion : out.productVersion;
    numbers[0] = static_cast<uint16_t>(high >> 16);
    numbers[1] = static_cast<uint16_t>(high);
    numbers[2] = static_cast<uint16_t>(low >> 16);
    numbers[3] = static_cast<uint16_t>(low);
  }
  for (const VersionNode& info : root.children) {
    if (info.key != u"StringFileInfo") {
      continue;
    }
    for (const VersionNode& table : info.children) {
      for (const VersionNode& leaf : table.children) {
        std::u16string value;
        // Stops at the zero unit or at the end of the bytes, whichever comes first; an odd last
        // byte is ignored.
        for (size_t i = 0; i + 1 < leaf.value.size(); i += 2) {
          const char16_t unit = static_cast<char16_t>(ReadLe16(leaf.value, i));
          if (unit == 0) {
            break;
          }
          value += unit;
        }
        out.strings.emplace_back(leaf.key, value);
      }
    }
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
  if (root.key != u"VS_VERSION_INFO" || root.value.size() < 52 || ReadLe32(root.value, 0) != 0xFEEF04BD) {
    error = "the stub's version record has no fixed part";
    return false;
  }
  if (changes.setNumbers) {
    const uint32_t high = static_cast<uint32_t>(changes.numbers[0]) << 16 | changes.numbers[1];
    const uint32_t low = static_cast<uint32_t>(changes.numbers[2]) << 16 | changes.numbers[3];
    WriteLe32(root.value, 8, high);
    WriteLe32(root.value, 12, low);
    WriteLe32(root.value, 16, high);
    WriteLe32(root.value, 20, low);
  }
  // Each change goes into all string tables, so the languages of a record stay alike. When a key
  // is given twice, the later value replaces the earlier one.
  for (const auto& change : changes.strings) {
    const std::u16string& key = change.first;
    const std::u16string& value = change.second;
    bool tableFound = false;
    for (VersionNode& info : root.children) {
      if (info.key != u"StringFileInfo") {
        continue;
      }
      for (VersionNode& table : info.children) {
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
  // Checking the root is enough, as the nodes inside it are shorter. Past this limit its length
  // field would have wrapped.
  if (out.size() > 0xFFFF) {
    error = "the version record would be longer than 65535 bytes";
    return false;
  }
  return true;
}

}  // namespace lfpack
