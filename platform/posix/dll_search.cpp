#include "platform/dll_search.h"

// The program loads no library by name at run time: nothing to restrict.
void RestrictDllSearch() {}
