# The Windows stub builds to the same bytes from two copies of the sources at different paths and times,
# or, when this tree's stub is current, one copy against that stub. Builds without the compiler cache.
if(LF_WINDOWS)
  set(repro_args
    -DCMAKE_TOOLCHAIN_FILE=@SOURCE@/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DLF_HOST_BUILD_DIR=${LF_HOST_BUILD_DIR})
  if(LUMENFOLD_STAGE)
    list(APPEND repro_args -DLUMENFOLD_STAGE=${LF_PRODUCT_STAGE_FILE})
  endif()
  add_test(NAME test_reproducible_stub
    COMMAND ${LF_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/reproducible_build.py
            ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} $<TARGET_FILE:LumenfoldSetup> ${repro_args})
  set_tests_properties(test_reproducible_stub PROPERTIES LABELS "reproducible" TIMEOUT 1800)
endif()
