// Linked into the Windows stub executables only (the stub is linked statically and built for size).
//
// libstdc++'s out-of-line throw helpers and its verbose terminate handler would pull into the executable
// the standard exception classes with their copy-on-write strings, std::random_device, a printf and the
// C++ name demangler: more than 100 KiB that the stub never needs. Nothing in the stub catches an
// exception, so every throw below would end the process through std::terminate and abort; these
// definitions end it at the same point, directly. Running out of memory in operator new still raises
// std::bad_alloc as the runtime does, and std::terminate then aborts without printing the type's name.
#include <bits/functexcept.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace std {

void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }

}  // namespace std

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

// The stub's code is compiled without exception tables, so the allocation failure ends the process here,
// where the runtime's std::bad_alloc would have ended it uncaught.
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
