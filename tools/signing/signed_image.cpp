/*
 * Decides whether a file that came back from signing is the file that was sent, with nothing but a
 * signature added. ReadSignedResult loads the result under a size bound; CheckSignedSetup or
 * CheckSignedPayloadFile then compares the bytes from before and after. Both test what is
 * particular to their kind of file first and end in CheckSignatureAdded, which compares the bytes,
 * places the certificate table and has its entries checked. Headers, resources and table entries
 * are parsed by peres, and no state is kept between calls.
 */
#include "tools/signing/signed_image.h"

#include <algorithm>

#include "package/names.h"
#include "tools/peres/peres.h"
#include "tools/platform/tool_files.h"

namespace lfpack {

namespace {

using Bytes = std::vector<uint8_t>;

// The RT_RCDATA resource named `name`, or nullptr.
const peres::Resource* FindRcdata(const std::vector<peres::Resource>& resources, const wchar_t* name) {
  // The first match wins, and the pointer leads into `resources`, so it holds only while that
  // vector is unchanged.
  for (const peres::Resource& r : resources) {
    if (r.type == peres::ResourceKey::Id(peres::kRtRcdata) && peres::KeyIsName(r.name, SharedName(name))) {
      return &r;
    }
  }
  return nullptr;
}

// Language and code page count too: the same data filed under another language is a changed
// resource.
bool SameResource(const peres::Resource& a, const peres::Resource& b) {
  return a.type == b.type && a.name == b.name && a.language == b.language && a.codePage == b.codePage &&
         a.data == b.data;
}

bool ReadSetupResources(const Bytes& file, std::vector<peres::Resource>& resources, std::string& problem) {
  peres::Image image;
  return peres::OpenImage(file, image, problem) && peres::ReadResources(image, resources, problem);
}

// Four digits with leading zeros, highest first: 0x14C gives "0x014C", where Hex would give
// "0x14C".
std::string MachineText(uint16_t machine) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) {
    text += digits[(machine >> shift) & 0xF];
  }
  return text;
}

// Adding 7 and clearing the low three bits leaves multiples of 8 alone: 1001 becomes 1008, and
// 1008 stays 1008.
uint64_t RoundUp8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

std::string Hex(uint64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  // The test comes after the first digit, so zero gives "0x0" and not a bare "0x".
  do {
    text.insert(text.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

// The range excludes `to`, which must not exceed the file's size; an empty range counts as zero.
bool AllZero(const Bytes& file, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (file[i] != 0) {
      return false;
    }
  }
  return true;
}

// The certificate table's entries from `start` to `end` (peres::CheckCertificateEntries), its fault as a
// phrase that follows the file's name.
bool CheckCertificateEntries(const Bytes& file, size_t start, size_t end, std::string& problem) {
  const peres::CertificateFinding f = peres::CheckCertificateEntries(file, start, end);
  const std::string where = " at offset " + Hex(f.at);
  switch (f.fault) {
    case peres::CertificateFault::kNone:
      return true;
    case peres::CertificateFault::kHeaderCut:
      problem = "has a certificate table that ends inside the header of its entry" + where;
      break;
    case peres::CertificateFault::kLength:
      // One fault covers both bad lengths: 8 or less leaves no room for anything after the header,
      // and any other length reported here is too long for the table.
      problem = "has a certificate table whose entry" + where + " gives the length " + std::to_string(f.length) +
                (f.length <= peres::kCertificateHeaderSize ? ", no signature in it" : ", past the table's end");
      break;
    case peres::CertificateFault::kRevision:
    case peres::CertificateFault::kType:
      problem = "has a certificate table whose entry" + where + " is of revision " + Hex(f.revision) + " and type " +
                Hex(f.type) + ", not an Authenticode signature (revision 0x200, type 0x2: PKCS#7 SignedData)";
      break;
    case peres::CertificateFault::kPadding:
      problem = "has a certificate table whose entry" + where + " is not padded with zeros to 8 bytes";
      break;
  }
  return false;
}

}  // namespace

bool ReadSignedResult(const std::filesystem::path& file, uint64_t givenSize, Bytes& out, std::string& problem) {
  // The rounding leaves room for the padding before the table: 1001 bytes given allow 1008 +
  // 4194304 = 4195312.
  const uint64_t limit = RoundUp8(givenSize) + kMaxCertificateTableSize;
  InputFile input;
  std::string reason;
  if (!input.Open(file, reason)) {
    problem = "cannot be read: " + reason;
    return false;
  }
  const std::string tooLarge = "is larger than the file given to it (" + std::to_string(givenSize) +
                               " bytes) with a certificate table of at most " +
                               std::to_string(kMaxCertificateTableSize >> 20) + " MiB";
  if (input.Size() > limit) {
    problem = tooLarge;
    return false;
  }
  // Read up to one byte past the limit: a file that grows while it is read is refused all the same.
  out.resize(static_cast<size_t>(input.Size()) + 1);
  // `filled` counts the bytes read so far; the buffer's spare byte lets the read that finds the
  // end of an unchanged file run without growing the buffer.
  size_t filled = 0;
  for (;;) {
    // A full buffer means the file holds more than its size said. Once the buffer is longer than
    // `limit`, a full one proves that the file is too large.
    if (filled == out.size()) {
      if (out.size() > limit) {
        problem = tooLarge;
        out.clear();
        return false;
      }
      // Grows by up to 64 KiB, but never past limit + 1. The buffer is at most `limit` long here,
      // so it gains at least one byte and the next read never asks for zero bytes, which would
      // look like the end of the file.
      out.resize(std::min<size_t>(out.size() + (1 << 16), static_cast<size_t>(limit) + 1));
    }
    size_t got = 0;
    if (!input.Read(out.data() + filled, out.size() - filled, got)) {
      problem = "cannot be read";
      out.clear();
      return false;
    }
    if (got == 0) {
      out.resize(filled);
      return true;
    }
    filled += got;
  }
}

bool CheckSignatureAdded(const Bytes& before, const Bytes& after, std::string& problem) {
  ImageFacts old;
  ImageFacts now;
  // The loop below applies the offsets from `old` to both files, so both fields must lie at the
  // same place in each, and `after` must be at least as long for after[i] to exist. An entry
  // offset of 0 means the headers have no data directory 4.
  if (!ReadImageFacts(before, old) || old.certificateEntry == 0 || !ReadImageFacts(after, now) ||
      now.certificateEntry != old.certificateEntry || now.checksumField != old.checksumField ||
      after.size() < before.size()) {
    problem = "is not the image given to the signer with a certificate table added";
    return false;
  }
  // Byte for byte up to the end of what was given, but for the checksum and data directory 4.
  for (size_t i = 0; i < before.size(); ++i) {
    // The checksum takes 4 bytes, the directory entry 8 (offset and size). In a PE32+ image with
    // e_lfanew 0x80 these are 0xD8 to 0xDB and 0x128 to 0x12F.
    const bool mayChange = (i >= old.checksumField && i < old.checksumField + 4) ||
                           (i >= old.certificateEntry && i < old.certificateEntry + 8);
    if (!mayChange && before[i] != after[i]) {
      problem = "differs from the file given to the signer at offset " + Hex(i) +
                " (a signature changes only the checksum and the certificate table's directory entry)";
      return false;
    }
  }
  const uint64_t start = RoundUp8(before.size());
  // Widened before adding, so that a large offset and size cannot wrap to a small end.
  const uint64_t end = uint64_t{now.certificateOffset} + now.certificateSize;
  // `start` is compared with the file's size before AllZero runs, which keeps its range inside the
  // file.
  if (now.certificateOffset != start || start > after.size() ||
      !AllZero(after, before.size(), static_cast<size_t>(start))) {
    problem = "has its certificate table at offset " + Hex(now.certificateOffset) +
              ", not where the file given to the signer ends (" + Hex(before.size()) +
              ", padded with zeros to 8 bytes)";
    return false;
  }
  if (end != after.size()) {
    problem = end < after.size() ? "holds " + std::to_string(after.size() - end) + " bytes after its certificate table"
                                 : "has a certificate table that runs past the end of the file";
    return false;
  }
  // A result read by ReadSignedResult with before's size already meets this once the table ends
  // with the file; the test keeps the limit for bytes that were loaded in another way.
  if (now.certificateSize > kMaxCertificateTableSize) {
    problem = "has a certificate table of " + std::to_string(now.certificateSize) + " bytes, more than " +
              std::to_string(kMaxCertificateTableSize >> 20) + " MiB";
    return false;
  }
  return CheckCertificateEntries(after, static_cast<size_t>(start), static_cast<size_t>(end), problem);
}

// The reader's reason is dropped; callers word their own refusal.
bool ReadImageFacts(const Bytes& file, ImageFacts& facts) {
  std::string notImage;
  return peres::ReadHeaderFacts(file, facts, notImage);
}

// The offset is compared with the file's size before the subtraction, which would otherwise wrap.
// In a file of 3000 bytes with the table at 2800, a size of 200 passes and 201 does not.
bool HasCertificateTable(const Bytes& file, const ImageFacts& facts) {
  // The table holds at least one WIN_CERTIFICATE header (8 bytes) and lies after the DOS header.
  return facts.certificateSize >= peres::kCertificateHeaderSize && facts.certificateOffset >= peres::kDosHeaderSize &&
         facts.certificateOffset <= file.size() && file.size() - facts.certificateOffset >= facts.certificateSize;
}

bool CheckSignedSetup(const Bytes& before, const Bytes& after, std::string& problem) {
  std::vector<peres::Resource> old;
  std::vector<peres::Resource> now;
  std::string why;
  if (!ReadSetupResources(before, old, why)) {
    problem = "cannot be read back before signing: " + why;
    return false;
  }
  ImageFacts facts;
  // The machine is tested before the resources are read, and `why` is added to the message only
  // when it holds a reason.
  if (!ReadImageFacts(after, facts) || facts.machine != peres::kMachineAmd64 || !ReadSetupResources(after, now, why)) {
    problem = "is no longer a 64-bit x86-64 executable whose resources can be read" + (why.empty() ? "" : ": " + why);
    return false;
  }
  for (const wchar_t* name : {kStageResourceName, kStageDigestResourceName}) {
    const peres::Resource* a = FindRcdata(old, name);
    const peres::Resource* b = FindRcdata(now, name);
    // A stage resource missing from `before` is no fault here; if `after` has gained one, the full
    // comparison below refuses it. Testing these two first lets the message name them.
    if (a != nullptr && (b == nullptr || !SameResource(*a, *b))) {
      std::string shown;
      for (const wchar_t* c = name; *c != 0; ++c) {
        // Narrowing each character keeps the name intact only while it is plain ASCII.
        shown += static_cast<char>(*c);
      }
      problem = "no longer holds the same " + shown + " bytes";
      return false;
    }
  }
  // Resources are compared position by position, so a changed order is refused as well; equal
  // counts keep now[i] in range.
  bool same = old.size() == now.size();
  for (size_t i = 0; same && i < old.size(); ++i) {
    same = SameResource(old[i], now[i]);
  }
  if (!same) {
    problem = "has a changed resource section";
    return false;
  }
  // Tested before CheckSignatureAdded, which would report an unsigned file as having its table at
  // the wrong offset.
  if (!HasCertificateTable(after, facts)) {
    problem = "has no certificate table (data directory 4): it was not signed";
    return false;
  }
  return CheckSignatureAdded(before, after, problem);
}

bool CheckSignedPayloadFile(const Bytes& before, const Bytes& after, std::string& problem) {
  ImageFacts old;
  ImageFacts now;
  ReadImageFacts(before, old);
  if (!ReadImageFacts(after, now)) {
    problem = "is no longer an executable image";
    return false;
  }
  // Any machine is accepted as long as it stays the same, whereas the setup must be x86-64.
  if (now.machine != old.machine) {
    problem = "is now an image for machine " + MachineText(now.machine) + ", not " + MachineText(old.machine);
    return false;
  }
  if (!HasCertificateTable(after, now)) {
    problem = "has no certificate table (data directory 4): it was not signed";
    return false;
  }
  return CheckSignatureAdded(before, after, problem);
}

}  // namespace lfpack
