// The tests' own signing program, for lfpack's --sign-command on both builds (Wine has no signtool): it
// "signs" an executable by appending a certificate table (one WIN_CERTIFICATE of made-up bytes) and
// pointing data directory 4 at it, and it misbehaves on request.
//
//   signer sign FILE               signs FILE in place
//   signer sign-to IN OUT          writes the signed IN to OUT
//   signer record LOG FILE ARG...  writes every argument after "record" to LOG (each ended by a zero
//                                  byte), then signs FILE in place
//   signer fail FILE               writes 12 lines to standard error and ends with exit code 3
//   signer hang FILE               writes one line to standard error, then waits for ever
//   signer nothing IN OUT          ends with exit code 0 and writes nothing
//   signer plain FILE              ends with exit code 0 and changes nothing (no certificate table)
//   signer edit FILE TEXT          changes the first letter of the first TEXT found (ASCII, else
//                                  UTF-16LE) to the other letter case, then signs FILE in place
//   signer machine FILE            makes FILE an ARM64 image, then signs it in place
//   signer stub FILE               writes a small stub for lfpack setup to FILE (tests/small_executable.h),
//                                  for tests that run lfpack as a program of its own
//   signer zero-table FILE         appends a certificate table of 40 zero bytes (no entry in it) and
//                                  points data directory 4 at it
//   signer append FILE N           signs FILE in place, then appends N bytes after the certificate table
//   signer append-in-table FILE N  the same, the N bytes counted in data directory 4's size
//   signer body FILE               changes a byte of the DOS header, then signs FILE in place
//   signer count LOG FILE          appends FILE's name and a line end to LOG, then signs FILE in place
//   signer sign-spoil IN OUT LOG   changes one byte, in place, of every file named in LOG (one a line),
//                                  writes the signed IN to OUT and adds OUT to LOG: a signer's leftover
//                                  process that changes earlier results after their signer ended
// Other modes than record take options "--NAME=VALUE" anywhere after the mode (a password, say) and
// ignore them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/small_executable.h"
#include "tools/platform/tool_main.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::filesystem::path Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool Read(const std::string& path, Bytes& out) {
  std::ifstream in(Path(path), std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}

bool Write(const std::string& path, const Bytes& data) {
  std::ofstream out(Path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  return !out.fail();
}

uint32_t Get32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
  }
}

// The file offset of data directory 4's entry, or 0 when the file has none.
size_t CertificateEntry(const Bytes& file) {
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') {
    return 0;
  }
  const size_t optional = Get32(file, 0x3C) + 24;
  if (optional + 0x90 > file.size()) {
    return 0;
  }
  const unsigned magic = file[optional] | file[optional + 1] << 8;
  const size_t directories = optional + (magic == 0x20B ? 112 : 96);
  return directories + 4 * 8;
}

// Appends a certificate table on an 8-byte boundary and points data directory 4 at it.
bool Sign(Bytes& file) {
  const size_t entry = CertificateEntry(file);
  if (entry == 0) {
    std::fputs("signer: not an executable image\n", stderr);
    return false;
  }
  file.resize((file.size() + 7) & ~size_t{7}, 0);
  const std::string blob = "lumenfold test signature";
  Bytes certificate(8, 0);
  certificate.insert(certificate.end(), blob.begin(), blob.end());
  certificate.resize((certificate.size() + 7) & ~size_t{7}, 0);
  Put32(certificate, 0, static_cast<uint32_t>(certificate.size()));
  certificate[4] = 0x00, certificate[5] = 0x02;  // WIN_CERT_REVISION_2_0
  certificate[6] = 0x02, certificate[7] = 0x00;  // WIN_CERT_TYPE_PKCS_SIGNED_DATA
  Put32(file, entry, static_cast<uint32_t>(file.size()));
  Put32(file, entry + 4, static_cast<uint32_t>(certificate.size()));
  file.insert(file.end(), certificate.begin(), certificate.end());
  return true;
}

// Sets one byte of the DOS header (e_res, unused by any loader) of the file at `path` to 0xEE in place:
// the file keeps its inode, its size and its name.
bool SpoilInPlace(const std::string& path) {
  std::fstream file(Path(path), std::ios::binary | std::ios::in | std::ios::out);
  const char byte = static_cast<char>(0xEE);
  file.seekp(0x20);
  file.write(&byte, 1);
  file.close();
  return !file.fail();
}

bool Append(const std::string& path, const std::string& text) {
  std::ofstream out(Path(path), std::ios::binary | std::ios::app);
  out << text;
  out.close();
  return !out.fail();
}

int SignInPlace(const std::string& path) {
  Bytes file;
  return Read(path, file) && Sign(file) && Write(path, file) ? 0 : 1;
}

// Flips the letter case of the first letter of `text` where it first occurs in `file`.
bool Edit(Bytes& file, const std::string& text) {
  Bytes ascii(text.begin(), text.end());
  Bytes utf16;
  for (char c : text) {
    utf16.push_back(static_cast<unsigned char>(c));
    utf16.push_back(0);
  }
  for (const Bytes* needle : {&ascii, &utf16}) {
    const auto found = std::search(file.begin(), file.end(), needle->begin(), needle->end());
    if (found != file.end()) {
      *found = static_cast<unsigned char>(*found ^ 0x20);
      return true;
    }
  }
  std::fputs("signer: text not found\n", stderr);
  return false;
}

}  // namespace

int ToolMain(const std::vector<std::string>& all) {
  const std::string mode = all.empty() ? "" : all[0];
  std::vector<std::string> args;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i == 0 || mode == "record" || all[i].rfind("--", 0) != 0) {
      args.push_back(all[i]);
    }
  }
  if (mode == "sign" && args.size() == 2) {
    return SignInPlace(args[1]);
  }
  if (mode == "sign-to" && args.size() == 3) {
    Bytes file;
    return Read(args[1], file) && Sign(file) && Write(args[2], file) ? 0 : 1;
  }
  if (mode == "record" && args.size() >= 3) {
    Bytes log;
    for (size_t i = 1; i < args.size(); ++i) {
      log.insert(log.end(), args[i].begin(), args[i].end());
      log.push_back(0);
    }
    return Write(args[1], log) ? SignInPlace(args[2]) : 1;
  }
  if (mode == "fail") {
    for (int i = 1; i <= 12; ++i) {
      std::fprintf(stderr, "signer: failure line %d\n", i);
    }
    return 3;
  }
  if (mode == "hang") {
    std::fputs("signer: waiting for the timestamp server\n", stderr);
    std::fflush(stderr);
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  if (mode == "nothing" || mode == "plain") {
    return 0;
  }
  if (mode == "edit" && args.size() == 3) {
    Bytes file;
    return Read(args[1], file) && Edit(file, args[2]) && Sign(file) && Write(args[1], file) ? 0 : 1;
  }
  if (mode == "machine" && args.size() == 2) {
    Bytes file;
    if (!Read(args[1], file) || CertificateEntry(file) == 0) {
      return 1;
    }
    const size_t machine = Get32(file, 0x3C) + 4;
    file[machine] = 0x64, file[machine + 1] = 0xAA;
    return Sign(file) && Write(args[1], file) ? 0 : 1;
  }
  if (mode == "stub" && args.size() == 2) {
    return Write(args[1], smallexe::MakeImage(smallexe::SmallTable())) ? 0 : 1;
  }
  if (mode == "zero-table" && args.size() == 2) {
    Bytes file;
    const size_t entry = Read(args[1], file) ? CertificateEntry(file) : 0;
    if (entry == 0) {
      return 1;
    }
    file.resize((file.size() + 7) & ~size_t{7}, 0);
    Put32(file, entry, static_cast<uint32_t>(file.size()));
    Put32(file, entry + 4, 40);
    file.resize(file.size() + 40, 0);
    return Write(args[1], file) ? 0 : 1;
  }
  if ((mode == "append" || mode == "append-in-table") && args.size() == 3) {
    Bytes file;
    if (!Read(args[1], file) || !Sign(file)) {
      return 1;
    }
    const size_t count = std::stoul(args[2]);
    file.resize(file.size() + count, 0x5A);
    if (mode == "append-in-table") {
      const size_t entry = CertificateEntry(file);
      Put32(file, entry + 4, Get32(file, entry + 4) + static_cast<uint32_t>(count));
    }
    return Write(args[1], file) ? 0 : 1;
  }
  if (mode == "body" && args.size() == 2) {
    Bytes file;
    if (!Read(args[1], file) || file.size() < 0x40) {
      return 1;
    }
    file[0x20] ^= 0x5A;
    return Sign(file) && Write(args[1], file) ? 0 : 1;
  }
  if (mode == "count" && args.size() == 3) {
    const std::u8string name = Path(args[2]).filename().u8string();
    return Append(args[1], std::string(name.begin(), name.end()) + "\n") ? SignInPlace(args[2]) : 1;
  }
  if (mode == "sign-spoil" && args.size() == 4) {
    Bytes log;
    Read(args[3], log);
    std::string line;
    for (unsigned char c : log) {
      if (c != '\n') {
        line += static_cast<char>(c);
      } else if (!SpoilInPlace(line)) {
        return 1;
      } else {
        line.clear();
      }
    }
    Bytes file;
    return Read(args[1], file) && Sign(file) && Write(args[2], file) && Append(args[3], args[2] + "\n") ? 0 : 1;
  }
  std::fputs(
      "usage: signer (sign|sign-to|record|fail|hang|nothing|plain|edit|machine|stub|zero-table|append|"
      "append-in-table|body|count|sign-spoil) ...\n",
      stderr);
  return 2;
}
