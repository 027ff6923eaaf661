// Whether the process's standard error is a terminal (a console on Windows), so that a tool may draw a
// progress line there and keep redirected output (logs, pipes, files) free of it.
#pragma once

bool StandardErrorIsTerminal();
