// The POSIX build's SHA-256 provider: libcrypto opened at run time, and the failures when it cannot be.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/posix/sha256_provider.h"

namespace {

using lf_posix::LoadSha256Provider;
using lf_posix::Sha256Provider;

TEST(Sha256Provider, LibcryptoBySonameDigests) {
  Sha256Provider provider;
  std::string error;
  ASSERT_TRUE(LoadSha256Provider(lf_posix::kLibcryptoSoname, provider, error)) << error;
  ASSERT_NE(provider.digest, nullptr);
  ASSERT_NE(provider.sha256, nullptr);
  unsigned char digest[32] = {};
  unsigned int length = 0;
  ASSERT_EQ(provider.digest("abc", 3, digest, &length, provider.sha256(), nullptr), 1);
  ASSERT_EQ(length, 32u);
  const unsigned char expected[4] = {0xba, 0x78, 0x16, 0xbf};  // SHA-256("abc") begins so
  EXPECT_EQ(std::memcmp(digest, expected, sizeof expected), 0);
}

// A library that cannot be had, or one without the digest's functions: false, the reason in the error,
// and the provider left as it was.
TEST(Sha256Provider, FailuresNameTheLibraryOrTheMissingFunction) {
  struct Case {
    const char* soname;
    const char* reasonContains;
  };
  const Case cases[] = {
      {"libcrypto.so.0.lumenfold-missing", "cannot load libcrypto.so.0.lumenfold-missing"},
      {"libc.so.6", "libc.so.6 has no EVP_Digest"},
  };
  for (const Case& c : cases) {
    Sha256Provider provider;
    std::string error;
    EXPECT_FALSE(LoadSha256Provider(c.soname, provider, error)) << c.soname;
    EXPECT_NE(error.find(c.reasonContains), std::string::npos) << error;
    EXPECT_EQ(provider.digest, nullptr) << c.soname;
    EXPECT_EQ(provider.sha256, nullptr) << c.soname;
  }
}

}  // namespace
