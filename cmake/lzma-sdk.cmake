# The LZMA SDK (7-Zip's C files) from the folder scripts/lzma-sdk fetches from Debian's 7zip source and
# patches with third_party/lzma-sdk-patches/ (never copied into this repository): LF_LZMA_SDK_DIR, whose
# LzmaDec.c lzma2/ compiles for the stub's decoder, and the LZMA2 encoder lfpack links, built here. The
# folder is named after the SDK release and a digest of the patches, so a checkout finds the files patched
# with its own patches; scripts/lzma-sdk-dir names the folder. The release and the files are
# third_party/lzma-sdk.txt's.
# Third-party code: its own C flags (optimised also in size-optimised builds: lfpack's speed is the
# encoder's), none of our warnings.
file(STRINGS ${CMAKE_SOURCE_DIR}/third_party/lzma-sdk.txt lf_sdk_facts REGEX "^[a-z_]+=")
foreach(fact ${lf_sdk_facts})
  string(REGEX MATCH "^([a-z_]+)=(.*)$" fact "${fact}")
  set(lf_sdk_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
set(LF_LZMA_SDK_RELEASE ${lf_sdk_release})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/third_party/lzma-sdk.txt)
# CONFIGURE_DEPENDS: a patch added or removed reconfigures the build (the folder name changes with it).
file(GLOB lf_sdk_patches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/third_party/lzma-sdk-patches/*.patch)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lf_sdk_patches})
execute_process(COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/lzma-sdk-dir OUTPUT_VARIABLE LF_LZMA_SDK_DIR
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS ${LF_LZMA_SDK_DIR}/PATCHES OR NOT EXISTS ${LF_LZMA_SDK_DIR}/LzmaDec.c)
  message(FATAL_ERROR "the LZMA SDK ${LF_LZMA_SDK_RELEASE} with this checkout's patches is not in "
                      "${LF_LZMA_SDK_DIR}: run scripts/bootstrap")
endif()

# Every compilation of the SDK's files names them by release, not by the cache folder: objects and the
# stub do not depend on where the cache lies.
set(LF_LZMA_SDK_PREFIX_MAP "-ffile-prefix-map=${LF_LZMA_SDK_DIR}=lzma-sdk-${LF_LZMA_SDK_RELEASE}")
# The decoder's definitions, for lzma2/'s library and the stub's size-optimised copy: the SDK's
# Z7_LZMA_SIZE_OPT, its smaller form of the decoding loop, as fast here as the larger one and about
# 2.3 KiB smaller in the stub (BENCHMARKS.md).
set(LF_LZMA_DECODER_DEFINITIONS Z7_LZMA_SIZE_OPT)

separate_arguments(lf_sdk_sources UNIX_COMMAND "${lf_sdk_encoder_sources}")
list(TRANSFORM lf_sdk_sources PREPEND ${LF_LZMA_SDK_DIR}/)
add_library(lf_lzma_sdk_encoder STATIC ${lf_sdk_sources})
target_include_directories(lf_lzma_sdk_encoder SYSTEM PUBLIC ${LF_LZMA_SDK_DIR})
target_compile_options(lf_lzma_sdk_encoder PRIVATE -O2 -w ${LF_LZMA_SDK_PREFIX_MAP})
target_compile_definitions(lf_lzma_sdk_encoder PRIVATE _REENTRANT _FILE_OFFSET_BITS=64 _LARGEFILE_SOURCE)
if(LUMENFOLD_SANITIZE)
  # AddressSanitizer stays on; UndefinedBehaviorSanitizer is for our code: the SDK relies on what GCC and
  # Clang define beyond C99 (left shifts of negative numbers, unaligned word reads where the hardware
  # allows them).
  target_compile_options(lf_lzma_sdk_encoder PRIVATE -fno-sanitize=undefined)
endif()
find_package(Threads REQUIRED)
target_link_libraries(lf_lzma_sdk_encoder PUBLIC Threads::Threads)
