#include "extract/fault_text.h"

#include <iterator>

namespace {

// In the order of the codes.
constexpr const char* kIndexFaultTexts[] = {
    "",                      // kNone
    "文件太短，不是安装包",  // kTooShort
    "文件头不是 LFPK",       // kBadMagic
    "安装包格式版本不支持",  // kUnsupportedVersion
    "文件数量异常",          // kTooManyEntries
    "索引被截断",            // kTruncated
    "索引损坏",              // kDamaged
    "索引里的路径越界",      // kPathOutOfBounds
    "安装包里有非法路径：",  // kBadPath, the path follows
    "索引偏移不连续",        // kOffsetGap
    "打不开安装包文件",      // kCannotOpen
};
static_assert(std::size(kIndexFaultTexts) == static_cast<size_t>(kLastIndexFault) + 1);

constexpr const char* kLzma2FaultTexts[] = {
    "",                                  // kNone
    "解码器分配失败",                    // kNoMemory
    "LZMA2 字典参数非法（包头损坏？）",  // kBadDictProp
    "LZMA2 数据损坏",                    // kDamaged
    "LZMA2 解码失败",                    // kFailed
    "写入目标文件失败",                  // kSinkRefused
};
static_assert(std::size(kLzma2FaultTexts) == static_cast<size_t>(kLastLzma2Fault) + 1);

}  // namespace

const char* StubText(IndexFault fault) { return kIndexFaultTexts[static_cast<size_t>(fault)]; }

const char* StubText(Lzma2Fault fault) { return kLzma2FaultTexts[static_cast<size_t>(fault)]; }

std::string StubText(const IndexProblem& problem) {
  // The path is empty for every fault but kBadPath.
  std::string text = StubText(problem.fault);
  text += problem.path;
  return text;
}
