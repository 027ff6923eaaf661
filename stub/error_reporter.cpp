/*
 * Sends each failure text to one channel; under the switch no dialog waits for a click.
 */
#include "stub/error_reporter.h"

#include "fsutil/text.h"
#include "platform/win32.h"
#include "stub/arguments.h"
#include "stub/console.h"

void ReportError(const std::wstring& text) {
  if (HasAutoSwitch()) {
    WriteStandardError("[stub] " + WideToUtf8(text) + "\n");
    return;
  }
  MessageBoxW(nullptr, text.c_str(), L"卢门福德 安装程序", MB_ICONERROR | MB_OK);
}
