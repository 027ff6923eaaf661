// The stub's texts for the result codes of the package reader (package/index.h) and the LZMA2 stream
// (extract/lzma2_stream.h): the one table from which the stub's messages (its message boxes, or standard
// error with --auto, and the lines of --test-extract) word them, in Chinese, as UTF-8. The tools word the
// same codes in English in a table of their own (tools/package_check/package_texts.h).
#pragma once

#include <string>

#include "extract/lzma2_fault.h"
#include "package/index.h"

// The text of `fault`; empty for kNone.
const char* StubText(IndexFault fault);
const char* StubText(Lzma2Fault fault);

// The text of `problem`: its fault's, followed by the refused path for kBadPath.
std::string StubText(const IndexProblem& problem);
