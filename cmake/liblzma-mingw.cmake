# liblzma for the Windows build: the static library scripts/liblzma-mingw builds from Debian's xz-utils
# source, imported as LibLZMA::LibLZMA (the name find_package(LibLZMA) gives on the Linux build).
# Both builds must encode with the same liblzma version, so a library of another version is refused.
if(DEFINED ENV{XDG_CACHE_HOME})
  set(lf_lzma_default "$ENV{XDG_CACHE_HOME}/lumenfold/liblzma-mingw/current")
else()
  set(lf_lzma_default "$ENV{HOME}/.cache/lumenfold/liblzma-mingw/current")
endif()
set(LF_MINGW_LIBLZMA_DIR "${lf_lzma_default}" CACHE PATH "liblzma built for x86_64-w64-mingw32 (include/, lib/liblzma.a)")

function(lf_lzma_version header out)
  file(STRINGS ${header} lines REGEX "^#define LZMA_VERSION_(MAJOR|MINOR|PATCH) ")
  set(parts)
  foreach(part MAJOR MINOR PATCH)
    foreach(line ${lines})
      if(line MATCHES "^#define LZMA_VERSION_${part} ([0-9]+)")
        list(APPEND parts ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(JOIN parts "." version)
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

set(lf_lzma_lib ${LF_MINGW_LIBLZMA_DIR}/lib/liblzma.a)
set(lf_lzma_include ${LF_MINGW_LIBLZMA_DIR}/include)
if(NOT EXISTS ${lf_lzma_lib} OR NOT EXISTS ${lf_lzma_include}/lzma/version.h)
  message(FATAL_ERROR "liblzma for mingw not found in ${LF_MINGW_LIBLZMA_DIR}: run scripts/bootstrap")
endif()
lf_lzma_version(${lf_lzma_include}/lzma/version.h lf_lzma_windows_version)
if(EXISTS /usr/include/lzma/version.h)
  lf_lzma_version(/usr/include/lzma/version.h lf_lzma_host_version)
  if(NOT lf_lzma_windows_version STREQUAL lf_lzma_host_version)
    message(FATAL_ERROR "liblzma for mingw is ${lf_lzma_windows_version}, the host's is ${lf_lzma_host_version}: "
                        "run scripts/bootstrap")
  endif()
endif()

add_library(LibLZMA::LibLZMA STATIC IMPORTED)
set_target_properties(LibLZMA::LibLZMA PROPERTIES
  IMPORTED_LOCATION ${lf_lzma_lib}
  INTERFACE_INCLUDE_DIRECTORIES ${lf_lzma_include}
  # The static library's declarations: no dllimport.
  INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
