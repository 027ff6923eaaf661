/*
 * Turns result codes into messages by using a code's numeric value as the row number in a table of
 * literals. The rows must therefore stay in the enums' order, and a new code needs its row at the
 * same position. An index problem takes its fault's row first and may then gain a path.
 */
#include "tools/package_check/package_texts.h"

#include <iterator>

#include "package/format.h"
#include "tools/platform/escaped_text.h"

namespace {

// The numbers the texts name.
static_assert(kFormatVersion == 1 && kMaxEntryCount == 500000 && kHeaderSize == 28);

// In the order of the codes.
constexpr const char* kIndexFaultTexts[] = {
    "",                                                                      // kNone
    "the file is too short to be a package (less than its 28-byte header)",  // kTooShort
    "the header does not start with LFPK",                                   // kBadMagic
    "the header gives a format version other than 1",                        // kUnsupportedVersion
    "the header announces more than 500000 entries",                         // kTooManyEntries
    "the index runs past the end of the file",                               // kTruncated
    "the index is damaged (a record does not fit in it, or the entries' sizes add up past 2^64)",  // kDamaged
    "an entry's path runs past the end of the index",                                              // kPathOutOfBounds
    "path not allowed in a package",                            // kBadPath, the path follows
    "an entry's offset is not where the entry before it ends",  // kOffsetGap
    "cannot open the package file",                             // kCannotOpen
};
// Compares the row count only: 11 rows need a last code of 10. Two swapped rows would still
// compile and give wrong messages.
static_assert(std::size(kIndexFaultTexts) == static_cast<size_t>(kLastIndexFault) + 1);

constexpr const char* kLzma2FaultTexts[] = {
    "",                                                           // kNone
    "no memory for the LZMA2 decoder",                            // kNoMemory
    "the header's dictionary property is not a valid LZMA2 one",  // kBadDictProp
    "the LZMA2 data is damaged",                                  // kDamaged
    "the LZMA2 decoder failed",                                   // kFailed
    "the decoded bytes could not be written",                     // kSinkRefused
};
// Six rows here, so the last code must be 5.
static_assert(std::size(kLzma2FaultTexts) == static_cast<size_t>(kLastLzma2Fault) + 1);

}  // namespace

// `fault` must be a declared code, since its value indexes the table directly. The returned
// literal lives as long as the program and is not freed by the caller.
const char* ToolText(IndexFault fault) { return kIndexFaultTexts[static_cast<size_t>(fault)]; }

const char* ToolText(Lzma2Fault fault) { return kLzma2FaultTexts[static_cast<size_t>(fault)]; }

std::string ToolText(const IndexProblem& problem) {
  std::string text = ToolText(problem.fault);
  // Only this row is worded to be continued; for other faults `problem.path` is not read.
  if (problem.fault == IndexFault::kBadPath) {
    text += ": " + ShownPath(problem.path);
  }
  return text;
}
