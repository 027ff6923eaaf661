// Linked into the Windows stub executables only (the stub is linked statically and built for size).
//
// libstdc++'s out-of-line throw helpers and its verbose terminate handler would pull into the executable
// the standard exception classes with their copy-on-write strings, std::random_device, a printf and the
// C++ name demangler: more than 100 KiB that the stub never needs. Nothing in the stub catches an
// exception (its code is compiled without exception tables), so every throw below would end the process
// through std::terminate and abort; these definitions end it at the same point, directly. Running out of
// memory in operator new ends the process the same way: the replacement below aborts where the runtime's
// would raise std::bad_alloc.
#include <bits/functexcept.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>

namespace std {

void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_function_call() { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }

}  // namespace std

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

// The wide vswprintf of mingw-w64's headers (behind std::to_wstring) is its own formatter, which brings
// its floating-point conversions from libmingwex. The stub formats integers and wide strings only, which
// the system C runtime (msvcrt) writes the same, so it formats there: the result is the length of the
// whole text, as the standard function gives it, also when it does not fit.
extern "C" int __cdecl __mingw_vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int length = count == 0 ? -1 : _vsnwprintf(buffer, count, format, args);
  if (length < 0 || static_cast<size_t>(length) >= count) {
    if (count != 0) buffer[count - 1] = L'\0';
    length = _vscwprintf(format, again);
  }
  va_end(again);
  return length;
}

// The allocation failure ends the process here, where the runtime's std::bad_alloc would have ended it
// uncaught.
void* operator new(std::size_t size) {
  void* memory = std::malloc(size != 0 ? size : 1);
  if (memory == nullptr) {
    std::abort();
  }
  return memory;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
