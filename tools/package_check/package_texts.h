// The tools' texts for the result codes of the package reader (package/index.h) and the LZMA2 stream
// (extract/lzma2_stream.h): the one table from which lfpack words them in its refusals and findings, in
// English. The stub words the same codes in Chinese in a table of its own (extract/fault_text.h).
#pragma once

#include <string>

#include "extract/lzma2_fault.h"
#include "package/index.h"

// The text of `fault`; empty for kNone.
const char* ToolText(IndexFault fault);
const char* ToolText(Lzma2Fault fault);

// The text of `problem`: its fault's, followed for kBadPath by the refused path as the tools show a path
// (ShownPath, tools/platform/escaped_text.h).
std::string ToolText(const IndexProblem& problem);
