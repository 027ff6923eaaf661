#include "tools/package_writer/package_writer.h"

#include <algorithm>
#include <system_error>

#include "lzma2/dict_prop.h"
#include "package/format.h"
#include "package/index.h"
#include "tools/files/files.h"
#include "tools/package_writer/encode_entries.h"
#include "tools/package_writer/entry_names.h"
#include "tools/platform/escaped_text.h"
#include "tools/platform/file_link.h"
#include "tools/platform/long_paths.h"
#include "tools/platform/paths.h"
#include "tools/platform/tool_files.h"

namespace lfpack {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Header and index for `entries`, packedSize still 0. Refuses what the reader would refuse and names the
// Windows stub could not extract as files of their own (tools/package_writer/entry_names.h).
bool MakeFront(const std::vector<EntrySource>& entries, const PackOptions& options, Bytes& front, std::string& error) {
  if (entries.size() > kMaxEntryCount) {
    error = "too many files (" + std::to_string(entries.size()) + ", at most " + std::to_string(kMaxEntryCount) + ")";
    return false;
  }
  if (options.dictProp > kLzma2MaxDictProp) {
    error = "dictionary property must be 0 to " + std::to_string(kLzma2MaxDictProp);
    return false;
  }
  std::vector<std::string> names;
  uint64_t indexSize = 0;
  for (const EntrySource& entry : entries) {
    names.push_back(entry.name);
    indexSize += kRecordFixedSize + entry.name.size();
  }
  if (!CheckEntryNames(names, error)) {
    return false;
  }
  if (indexSize > 0xFFFFFFFFu - kHeaderSize) {
    error = "index too large";
    return false;
  }
  front.assign(kHeaderSize, 0);
  std::copy(std::begin(kMagic), std::end(kMagic), front.begin());
  WriteLe16(&front[kVersionOffset], kFormatVersion);
  WriteLe32(&front[kEntryCountOffset], static_cast<uint32_t>(entries.size()));
  front[kDictPropOffset] = options.dictProp;
  WriteLe32(&front[kIndexSizeOffset], static_cast<uint32_t>(indexSize));
  uint64_t offset = 0;
  for (const EntrySource& entry : entries) {
    uint8_t fixed[kRecordFixedSize] = {};
    WriteLe16(fixed + kRecordPathLengthOffset, static_cast<uint16_t>(entry.name.size()));
    WriteLe64(fixed + kRecordSizeOffset, entry.size);
    WriteLe64(fixed + kRecordOffsetOffset, offset);
    front.insert(front.end(), fixed, fixed + kRecordFixedSize);
    front.insert(front.end(), entry.name.begin(), entry.name.end());
    offset += entry.size;
  }
  return true;
}

// The entry name of `relative` (a path below the packed directory): its components in UTF-8, joined by '/'.
std::string EntryName(const fs::path& relative) {
  std::string name;
  for (const fs::path& component : relative) {
    name += (name.empty() ? "" : "/") + Utf8FromPath(component);
  }
  return name;
}

}  // namespace

bool ListDirectory(const fs::path& dir, const fs::path& output, std::vector<EntrySource>& entries, std::string& error) {
  uint64_t ignored = 0;
  if (KindOfPath(dir, ignored) != PathKind::kDirectory) {
    error = "not a directory: " + Utf8FromPath(dir);
    return false;
  }
  // An output that is one of the files listed (a hard link of it elsewhere) is known by its identity.
  FileIdentity outputIdentity;
  std::string reason;
  const bool outputExists = !output.empty() && LookAtRegularFile(SystemPath(output), outputIdentity, ignored, reason);
  // The walk and every file below reach the folder in the system's form (tools/platform/long_paths.h), so that
  // a path of any length is listed and later opened.
  std::vector<TreeEntry> tree;
  std::error_code ec;
  const bool listed = ListTree(dir, tree, ec);
  const fs::path root = SystemPath(dir);
  for (const TreeEntry& found : tree) {
    if (found.kind == PathKind::kLink) {
      error = "not a regular file: " + EntryName(found.relative);
      return false;
    }
    if (found.kind == PathKind::kDirectory) {
      continue;
    }
    const std::string name = EntryName(found.relative);
    if (name.find('\\') != std::string::npos) {
      error = "a name holds a backslash, which Windows reads as a folder separator: " + ShownPath(name);
      return false;
    }
    if (found.kind != PathKind::kFile) {
      error = "not a regular file: " + name;
      return false;
    }
    // Size and identity of the file itself (a link is not followed): reading must later find this file.
    EntrySource entry;
    entry.name = name;
    entry.file = root / found.relative;
    if (!LookAtRegularFile(entry.file, entry.identity, entry.size, reason)) {
      error = "cannot read " + name + ": " + reason;
      return false;
    }
    if (outputExists && entry.identity.SameFile(outputIdentity)) {
      error = "the output file " + Utf8FromPath(output) + " is the same file as the input " + ShownPath(name);
      return false;
    }
    entries.push_back(std::move(entry));
  }
  if (!listed) {
    error = "cannot read the directory " + Utf8FromPath(dir) + ": " + ec.message();
    return false;
  }
  std::sort(entries.begin(), entries.end(), [](const EntrySource& a, const EntrySource& b) { return a.name < b.name; });
  return true;
}

namespace {

// The whole package of `entries` in memory.
bool PackToMemory(const std::vector<EntrySource>& entries, const PackOptions& options, Bytes& out, std::string& error) {
  if (!MakeFront(entries, options, out, error)) {
    return false;
  }
  const size_t dataOffset = out.size();
  const ByteSink sink = [&out](const uint8_t* p, size_t n) {
    out.insert(out.end(), p, p + n);
    return true;
  };
  if (!EncodeEntries(entries, options, sink, error)) {
    return false;
  }
  WriteLe64(&out[kPackedSizeOffset], out.size() - dataOffset);
  return true;
}

}  // namespace

bool BuildPackage(const std::vector<MemoryEntry>& entries, const PackOptions& options, std::vector<uint8_t>& out,
                  std::string& error) {
  std::vector<EntrySource> sources;
  for (const MemoryEntry& entry : entries) {
    EntrySource source;
    source.name = entry.path;
    source.size = entry.content.size();
    source.content = &entry.content;
    sources.push_back(std::move(source));
  }
  return PackToMemory(sources, options, out, error);
}

bool PackDirectory(const fs::path& dir, const PackOptions& options, std::vector<uint8_t>& out, std::string& error,
                   const EntryEditor& edit) {
  // The listing's names and count are judged before `edit` sees it (and signs, say).
  std::vector<EntrySource> entries;
  Bytes front;
  return ListDirectory(dir, fs::path(), entries, error) && MakeFront(entries, options, front, error) &&
         (!edit || edit(entries, error)) && PackToMemory(entries, options, out, error);
}

bool CreatePackageFromDirectory(const fs::path& outPath, const fs::path& dir, const PackOptions& options,
                                std::string& error) {
  uint64_t ignored = 0;
  if (KindOfPath(dir, ignored) == PathKind::kDirectory && IsInsideDirectory(outPath, dir)) {
    error =
        "the output file " + Utf8FromPath(outPath) + " lies inside the directory " + Utf8FromPath(dir) + " it packs";
    return false;
  }
  // The temporary output comes first: an output that may not be replaced, or a folder that cannot be
  // written, is found before any work.
  TempOutput out;
  if (!out.Create(outPath, error)) {
    return false;
  }
  std::vector<EntrySource> entries;
  Bytes front;
  if (!ListDirectory(dir, outPath, entries, error) || !MakeFront(entries, options, front, error)) {
    return false;
  }
  uint64_t packedSize = 0;
  bool writeFailed = false;
  const ByteSink sink = [&](const uint8_t* p, size_t n) {
    packedSize += n;
    writeFailed = !out.Write(p, n);
    return !writeFailed;
  };
  if (!sink(front.data(), front.size())) {
    error = out.WriteError();
    return false;
  }
  if (!EncodeEntries(entries, options, sink, error)) {
    if (writeFailed) {
      error = out.WriteError();
    }
    return false;
  }
  uint8_t field[8];
  WriteLe64(field, packedSize - front.size());
  if (!out.WriteAt(kPackedSizeOffset, field, sizeof(field))) {
    error = out.WriteError();
    return false;
  }
  return out.Commit(error);
}

}  // namespace lfpack
