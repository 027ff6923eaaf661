// The one channel through which a failed run tells its user why.
#pragma once

#include <string>

// Shows `text` in a modal error box (caption "卢门福德 安装程序", MB_ICONERROR) and returns when the user
// has dismissed it; when the command line holds the argument "--auto" (exactly, at any position after
// the program path), writes "[stub] " + `text` + "\n" to standard error instead, as UTF-8. The switch is
// looked up afresh in every call.
void ReportError(const std::wstring& text);
