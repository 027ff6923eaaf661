# Packages made at build time and executables that carry one as their STAGE resource: the stub, its test
# variants and the tests' own executables. Included by the top-level CMakeLists.txt before any folder.
#   lf_add_package(<out.lfpk> STAGING <dir> [FILL <COMMAND ...>...] [DEPENDS ...])
#   lf_add_stub(<target> OUTPUT_NAME <name> [PACKAGE <pkg.lfpk>] [NO_DIGEST] [DEPENDS <targets>])
#   lf_embed_stage(<target> <pkg.lfpk> [NO_DIGEST] [RESOURCES <script.rc>... FILES <file>...]
#                  [DEPENDS <targets>])
#       (STAGE and its SHA-256 STAGE_SHA256, or STAGE alone with NO_DIGEST; any executable, the product
#       included: the one place that puts a package into an executable)
# and the packages every folder may name: LF_DEFAULT_PACKAGE, the demonstration package (made in
# sample/setupui/), and LF_PRODUCT_STAGE_FILE, the one the product stub embeds (LUMENFOLD_STAGE or the
# demonstration package).

set(LF_STUB_EXECUTABLE_DIR ${CMAKE_SOURCE_DIR}/stub/executable)
set(LF_STUB_RES_DIR ${CMAKE_SOURCE_DIR}/stub/res)
set(LF_DEFAULT_PACKAGE ${CMAKE_BINARY_DIR}/sample/setupui/default.lfpk)
if(LUMENFOLD_STAGE)
  get_filename_component(LF_PRODUCT_STAGE_FILE "${LUMENFOLD_STAGE}" ABSOLUTE)
else()
  set(LF_PRODUCT_STAGE_FILE ${LF_DEFAULT_PACKAGE})
endif()

# lfpack is the Linux build's tool (the Windows build takes the host build's binary, LF_LFPACK).
if(LF_WINDOWS)
  set(LF_LFPACK_DEPENDS ${LF_LFPACK})
else()
  set(LF_LFPACK_DEPENDS lfpack)
endif()

# Makes <output> with lfpack from the directory STAGING, emptied and then filled by the FILL commands.
function(lf_add_package output)
  cmake_parse_arguments(A "" "STAGING" "FILL;DEPENDS" ${ARGN})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${A_STAGING}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${A_STAGING}
    ${A_FILL}
    COMMAND ${LF_LFPACK} create ${output} ${A_STAGING}
    DEPENDS ${A_DEPENDS} ${LF_LFPACK_DEPENDS}
    VERBATIM)
endfunction()

# Writes <output>, the SHA-256 of <package> as 32 raw bytes (the STAGE_SHA256 resource), at build time.
function(lf_add_stage_digest package output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${LF_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/stage_digest.py ${package} ${output}
    DEPENDS ${package} ${CMAKE_SOURCE_DIR}/scripts/stage_digest.py
    VERBATIM)
endfunction()

# Links <package> into <target> as its STAGE resource and its SHA-256 as STAGE_SHA256 (left out with
# NO_DIGEST), and nothing else (plus the manifest on Windows). The package's path is kept in the target's
# property LF_STAGE_FILE for the tests.
# Windows: the executable's other resources come as further resource scripts (RESOURCES, reading the
# generated FILES), included into the same script, so that windres writes one resource section; the
# linker's merging of several would leave the section's size unaligned.
function(lf_embed_stage target package)
  cmake_parse_arguments(A "NO_DIGEST" "" "RESOURCES;FILES;DEPENDS" ${ARGN})
  get_filename_component(package "${package}" ABSOLUTE)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${target}-stage)
  set(digest ${gen}/stage.sha256)
  if(NOT A_NO_DIGEST)
    lf_add_stage_digest(${package} ${digest})
  endif()
  if(LF_WINDOWS)
    # Every resource under English (United States), 0x0409.
    set(script "LANGUAGE 0x09, 0x01\nSTAGE RCDATA \"${package}\"\n")
    set(script_depends ${package} ${LF_STUB_RES_DIR}/app.manifest ${A_RESOURCES} ${A_FILES})
    if(NOT A_NO_DIGEST)
      string(APPEND script "STAGE_SHA256 RCDATA \"${digest}\"\n")
      list(APPEND script_depends ${digest})
    endif()
    string(APPEND script "1 24 \"${LF_STUB_RES_DIR}/app.manifest\"\n")
    foreach(resources ${A_RESOURCES})
      string(APPEND script "#include \"${resources}\"\n")
    endforeach()
    file(CONFIGURE OUTPUT ${gen}/stage.rc CONTENT "${script}")
    add_custom_command(OUTPUT ${gen}/stage.o
      COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${gen}/stage.rc -o ${gen}/stage.o
      DEPENDS ${gen}/stage.rc ${script_depends}
      VERBATIM)
    target_sources(${target} PRIVATE ${gen}/stage.o)
  else()
    # The digest follows the package; without one its size is 0 and the table leaves it out.
    set(digest_bytes "")
    if(NOT A_NO_DIGEST)
      set(digest_bytes "  .incbin \"${digest}\"")
    endif()
    file(CONFIGURE OUTPUT ${gen}/stage.S CONTENT [[
  .section .rodata.lf_stage,"a"
  .balign 16
  .globl lf_stage_data
  .type lf_stage_data, @object
lf_stage_data:
  .incbin "@package@"
lf_stage_end:
  .size lf_stage_data, lf_stage_end - lf_stage_data
  .balign 4
  .globl lf_stage_size
  .type lf_stage_size, @object
lf_stage_size:
  .long lf_stage_end - lf_stage_data
  .size lf_stage_size, 4
  .globl lf_stage_digest
  .type lf_stage_digest, @object
lf_stage_digest:
@digest_bytes@
lf_stage_digest_end:
  .size lf_stage_digest, lf_stage_digest_end - lf_stage_digest
  .balign 4
  .globl lf_stage_digest_size
  .type lf_stage_digest_size, @object
lf_stage_digest_size:
  .long lf_stage_digest_end - lf_stage_digest
  .size lf_stage_digest_size, 4
  .section .note.GNU-stack,"",@progbits
]] @ONLY)
    set(object_depends ${package})
    if(NOT A_NO_DIGEST)
      list(APPEND object_depends ${digest})
      target_sources(${target} PRIVATE ${digest})
    endif()
    set_source_files_properties(${gen}/stage.S PROPERTIES OBJECT_DEPENDS "${object_depends}")
    target_sources(${target} PRIVATE ${gen}/stage.S ${LF_STUB_EXECUTABLE_DIR}/posix_stage_table.cpp)
  endif()
  if(A_DEPENDS)
    add_dependencies(${target} ${A_DEPENDS})
  endif()
  set_property(TARGET ${target} PROPERTY LF_STAGE_FILE ${package})
endfunction()

# A stub executable: entry point + lf_stub, with <PACKAGE> as its STAGE (none when PACKAGE is empty) and
# its digest as STAGE_SHA256 (not with NO_DIGEST).
function(lf_add_stub target)
  cmake_parse_arguments(A "NO_DIGEST" "OUTPUT_NAME;PACKAGE" "DEPENDS" ${ARGN})
  add_executable(${target} ${LF_STUB_EXECUTABLE_DIR}/main.cpp)
  lf_warnings(${target})
  if(LF_WINDOWS)
    target_link_libraries(${target} PRIVATE lf_stub_size lf_platform_main user32 advapi32 kernel32)
  else()
    target_link_libraries(${target} PRIVATE lf_stub lf_platform_main)
    # The C++ run time linked in, as in the Windows product: the shared library's pages would otherwise be
    # resident in every run, a good part of the stub's memory beside the decoder's dictionary.
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  if(LF_WINDOWS)
    target_sources(${target} PRIVATE ${LF_STUB_EXECUTABLE_DIR}/windows_runtime.cpp)
    target_compile_options(${target} PRIVATE ${LF_STUB_SIZE_FLAGS} ${LF_STUB_SIZE_CXX_FLAGS})
    # The link map (<output name>.map beside the executable) says what each object and library member
    # adds to the image; scripts/stub-size lists the largest when the stub grows past its goal.
    target_link_options(${target} PRIVATE -mwindows -s -Wl,--gc-sections -Os -flto
      -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/${A_OUTPUT_NAME}.map)
  endif()
  if(A_PACKAGE)
    set(no_digest "")
    if(A_NO_DIGEST)
      set(no_digest NO_DIGEST)
    endif()
    lf_embed_stage(${target} ${A_PACKAGE} ${no_digest} DEPENDS ${A_DEPENDS})
  endif()
endfunction()
