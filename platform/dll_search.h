// Where the process takes the libraries it loads from.
#pragma once

// Restricts the search for every library the process loads from now on to the system directory: the
// program's own folder and the current directory, where a downloaded setup lies next to whatever else
// was downloaded, are no longer searched. The entry point calls it first, before anything that can
// load a library.
//
// Windows: SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32), looked up at run time in kernel32
// (Windows 7 without its security update lacks it; there SetDllDirectoryW(L"") takes at least the
// current directory out of the search). The libraries the executable imports are loaded before the
// entry point, so that executable imports only libraries that Windows always takes from the system
// directory, and loads any other library itself from there. POSIX: nothing (no library search).
void RestrictDllSearch();
