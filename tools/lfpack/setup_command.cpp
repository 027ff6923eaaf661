/*
 * Turns an argument list into an exit code. The arguments are parsed into one options object, the
 * build works from that object and fills a report, and the summary line is made from the report. A
 * failed parse or build ends the run at once with its message on `err`.
 */
#include "tools/lfpack/setup_command.h"

#include <chrono>

#include "tools/lfpack/create_and_list.h"
#include "tools/lfpack/options.h"
#include "tools/platform/console_output.h"
#include "tools/setup_builder/setup_builder.h"

namespace lfpack {

int RunSetupCommand(const std::vector<std::string>& args, std::FILE* err) {
  const auto start = std::chrono::steady_clock::now();
  SetupOptions o;
  std::string error;
  if (!ParseSetupArguments(args, o, error)) {
    WriteText(err, "lfpack setup: " + error + "\n");
    return 2;
  }
  o.pack.progress = ProgressOutput(o.pack, err);
  o.pack.notices = NoticeOutput(o.pack, err);
  o.pack.noticePrefix = "lfpack setup: ";
  SetupReport report;
  if (!BuildSetup(o, err, report, error)) {
    WriteText(err, "lfpack setup: " + error + "\n");
    return 1;
  }
  // A null notice stream drops the summary only; the error messages above go to `err` either way.
  if (o.pack.notices != nullptr) {
    const std::string more = "signed " + std::to_string(report.signedFiles) +
                             (report.signedFiles == 1 ? " file, " : " files, ") +
                             (report.certificateTable ? "certificate table present" : "no certificate table");
    WriteText(o.pack.notices, SummaryLine("lfpack setup: ", o.out, report.totals, more, SecondsSince(start)));
  }
  return 0;
}

}  // namespace lfpack
