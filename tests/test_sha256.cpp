// The system's SHA-256 (platform/sha256.h) against the published test vectors (FIPS 180-2 examples and
// the usual long ones). Runs on both builds: OpenSSL on Linux, CNG under Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sha256.h"

namespace {

std::string Hex(const uint8_t (&digest)[kSha256Size]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t byte : digest) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

std::string HashOf(const std::string& message) {
  uint8_t digest[kSha256Size] = {};
  EXPECT_TRUE(Sha256(message.data(), message.size(), digest));
  return Hex(digest);
}

struct Vector {
  std::string message;
  const char* digest;
};

TEST(Sha256, KnownVectors) {
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
       "mnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(HashOf(v.message), v.digest) << "message of " << v.message.size() << " bytes";
  }
}

// Every length around the 64-byte block and the 56-byte padding limit gives its own digest, the same
// one each time (nothing of an earlier call is kept).
TEST(Sha256, LengthsAroundTheBlockBoundaryAreDistinctAndStable) {
  const std::string bytes(130, 'x');
  std::vector<std::string> seen;
  for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u}) {
    const std::string first = HashOf(bytes.substr(0, length));
    EXPECT_EQ(first, HashOf(bytes.substr(0, length))) << length;
    for (const std::string& other : seen) EXPECT_NE(first, other) << length;
    seen.push_back(first);
  }
  // 64 times "x", as sha256sum gives it.
  EXPECT_EQ(HashOf(std::string(64, 'x')), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c");
}

}  // namespace
