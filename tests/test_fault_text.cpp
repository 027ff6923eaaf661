// The stub's table of texts for the result codes of the package reader and the LZMA2 stream: every code
// has a text of its own, and each is the stub's exact wording (what its message boxes, --auto and
// --test-extract have always shown), byte for byte.
#include "extract/fault_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>

namespace {

// Every code but kNone, from the first after it to the last.
template <typename Fault>
std::set<std::string> TextsOfEveryFault(Fault last) {
  std::set<std::string> texts;
  for (int code = 1; code <= static_cast<int>(last); ++code) {
    const char* text = StubText(static_cast<Fault>(code));
    EXPECT_GT(std::strlen(text), 0u) << "code " << code;
    EXPECT_TRUE(texts.insert(text).second) << "code " << code << " has the text of another: " << text;
  }
  return texts;
}

TEST(StubText, EveryCodeHasATextOfItsOwnAndNoneHasNone) {
  EXPECT_EQ(TextsOfEveryFault(kLastIndexFault).size(), static_cast<size_t>(kLastIndexFault));
  EXPECT_EQ(TextsOfEveryFault(kLastLzma2Fault).size(), static_cast<size_t>(kLastLzma2Fault));
  EXPECT_STREQ(StubText(IndexFault::kNone), "");
  EXPECT_STREQ(StubText(Lzma2Fault::kNone), "");
}

TEST(StubText, TheStubsWordsForTheReader) {
  const struct {
    IndexFault fault;
    const char* text;
  } cases[] = {
      {IndexFault::kTooShort, "文件太短，不是安装包"},
      {IndexFault::kBadMagic, "文件头不是 LFPK"},
      {IndexFault::kUnsupportedVersion, "安装包格式版本不支持"},
      {IndexFault::kTooManyEntries, "文件数量异常"},
      {IndexFault::kTruncated, "索引被截断"},
      {IndexFault::kDamaged, "索引损坏"},
      {IndexFault::kPathOutOfBounds, "索引里的路径越界"},
      {IndexFault::kBadPath, "安装包里有非法路径："},
      {IndexFault::kOffsetGap, "索引偏移不连续"},
      {IndexFault::kCannotOpen, "打不开安装包文件"},
  };
  ASSERT_EQ(std::size(cases), static_cast<size_t>(kLastIndexFault));
  for (const auto& c : cases) {
    EXPECT_STREQ(StubText(c.fault), c.text);
    // A problem without a path is its fault's text alone.
    EXPECT_EQ(StubText(IndexProblem{c.fault, ""}), c.text);
  }
}

TEST(StubText, TheStubsWordsForTheDecoder) {
  const struct {
    Lzma2Fault fault;
    const char* text;
  } cases[] = {
      {Lzma2Fault::kNoMemory, "解码器分配失败"},      {Lzma2Fault::kBadDictProp, "LZMA2 字典参数非法（包头损坏？）"},
      {Lzma2Fault::kDamaged, "LZMA2 数据损坏"},       {Lzma2Fault::kFailed, "LZMA2 解码失败"},
      {Lzma2Fault::kSinkRefused, "写入目标文件失败"},
  };
  ASSERT_EQ(std::size(cases), static_cast<size_t>(kLastLzma2Fault));
  for (const auto& c : cases) {
    EXPECT_STREQ(StubText(c.fault), c.text);
  }
}

// The refused path follows the text as it is stored, every byte of it (a zero byte too: the stub's
// lines end it where they print it, as before).
TEST(StubText, ARefusedPathFollowsItsText) {
  EXPECT_EQ(StubText(IndexProblem{IndexFault::kBadPath, "a/../b"}), "安装包里有非法路径：a/../b");
  const std::string stored("da\0ta/..", 8);
  EXPECT_EQ(StubText(IndexProblem{IndexFault::kBadPath, stored}), "安装包里有非法路径：" + stored);
  EXPECT_EQ(StubText(IndexProblem{IndexFault::kBadPath, ""}), "安装包里有非法路径：");
  EXPECT_EQ(StubText(IndexProblem{}), "");
}

}  // namespace
