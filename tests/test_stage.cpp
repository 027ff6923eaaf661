// WriteStageToFile, against this test program's own STAGE resource (the file named by LF_TEST_STAGE_FILE).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sha256.h"
#include "platform/win32.h"
#include "stub/stage.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace {

lftest::Bytes EmbeddedBytes() {
  lftest::Bytes bytes;
  EXPECT_TRUE(lftest::ReadFileBytes(lftest::Wide(LF_TEST_STAGE_FILE), bytes));
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

TEST(WriteStageToFile, WritesTheResourceByteForByte) {
  lftest::TempDir temp;
  const std::wstring path = temp.File(L"stage.lfpk");
  DWORD writeError = 1;
  ASSERT_TRUE(WriteStageToFile(path, writeError));
  EXPECT_EQ(writeError, 0u);
  lftest::Bytes written;
  ASSERT_TRUE(lftest::ReadFileBytes(path, written));
  EXPECT_EQ(written, EmbeddedBytes());
}

TEST(WriteStageToFile, ReplacesAnExistingLongerFile) {
  lftest::TempDir temp;
  const std::wstring path = temp.File(L"已有 文件.lfpk");
  ASSERT_TRUE(lftest::WriteFileBytes(path, lftest::PatternBytes(100000, 3)));
  DWORD writeError = 0;
  ASSERT_TRUE(WriteStageToFile(path, writeError));
  lftest::Bytes written;
  ASSERT_TRUE(lftest::ReadFileBytes(path, written));
  EXPECT_EQ(written, EmbeddedBytes());
}

TEST(WriteStageToFile, FailsInADirectoryThatDoesNotExistAndCreatesNothing) {
  lftest::TempDir temp;
  const std::wstring missing = temp.File(L"missing");
  DWORD writeError = 0;
  EXPECT_FALSE(WriteStageToFile(missing + L"\\stage.lfpk", writeError));
  EXPECT_EQ(writeError, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WriteStageToFile, FailsWhenThePathIsADirectory) {
  lftest::TempDir temp;
  const std::wstring path = temp.File(L"stage.lfpk");
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  DWORD writeError = 0;
  EXPECT_FALSE(WriteStageToFile(path, writeError));
  EXPECT_EQ(writeError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// A write that finds no room: the full device accepts the creation and refuses every byte (on Wine the
// path is the same device, on the current drive's root).
TEST(WriteStageToFile, AFullDiskGivesTheSystemsErrorCode) {
  DWORD writeError = 0;
  EXPECT_FALSE(WriteStageToFile(L"\\dev\\full", writeError));
  EXPECT_EQ(writeError, static_cast<DWORD>(ERROR_DISK_FULL));
}

// The build stores the SHA-256 of the package beside it: 32 raw bytes, as the system's hash gives them.
TEST(StageDigest, TheStoredDigestIsTheSha256OfThePackage) {
  HRSRC resource = FindResourceW(nullptr, L"STAGE_SHA256", RT_RCDATA);
  ASSERT_NE(resource, nullptr);
  ASSERT_EQ(SizeofResource(nullptr, resource), kSha256Size);
  const void* stored = LockResource(LoadResource(nullptr, resource));
  ASSERT_NE(stored, nullptr);
  const lftest::Bytes package = EmbeddedBytes();
  uint8_t digest[kSha256Size];
  ASSERT_TRUE(Sha256(package.data(), package.size(), digest));
  EXPECT_EQ(std::memcmp(stored, digest, kSha256Size), 0);
  EXPECT_TRUE(StageDigestMatches());
}

}  // namespace
