# The stub: unit tests of its logic (lf_stub), stub variants with other embedded packages, and the
# end-to-end tests that drive the real executables (Linux stub directly, Windows stub under Wine).
set(stub_gen ${CMAKE_CURRENT_BINARY_DIR}/stub-fixtures)

# --- Unit tests -------------------------------------------------------------------------------------

lf_add_gtest(test_quote_argument SOURCES test_quote_argument.cpp LIBS lf_stub lf_platform LABELS stub)
lf_add_gtest(test_stub_output SOURCES test_stub_output.cpp LIBS lf_stub lf_platform LABELS stub)

# Tests that need a STAGE resource of their own and "--auto" on their command line (ReportError then
# writes to standard error, where the tests capture it). Their STAGE is a package the index parser
# refuses (version 2), so an install run in them fails at the extraction.
add_custom_command(OUTPUT ${stub_gen}/version2.lfpk
  COMMAND ${LF_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/e2e/packages.py version2 ${stub_gen}/version2.lfpk
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/e2e/packages.py
  VERBATIM)
add_custom_target(lf_stub_unit_stage DEPENDS ${stub_gen}/version2.lfpk)
lf_seen_path(version2_seen ${stub_gen}/version2.lfpk)
foreach(t test_stage test_install_run test_error_reporter)
  lf_add_gtest(${t} SOURCES ${t}.cpp LIBS lf_stub lf_test_support lf_platform LABELS stub ARGS --auto
               DEFINITIONS "LF_TEST_STAGE_FILE=\"${version2_seen}\""
               STAGE ${stub_gen}/version2.lfpk STAGE_DEPENDS lf_stub_unit_stage)
endforeach()

# --- Stub variants for the end-to-end tests ----------------------------------------------------------

set(data_dir ${CMAKE_SOURCE_DIR}/sample/setupui/data)
file(GLOB_RECURSE data_files CONFIGURE_DEPENDS ${data_dir}/*)

# No setupui.exe at all.
lf_add_package(${stub_gen}/nosetupui.lfpk STAGING ${stub_gen}/nosetupui
  FILL COMMAND ${CMAKE_COMMAND} -E copy_directory ${data_dir} ${stub_gen}/nosetupui/data
  DEPENDS ${data_files})
# setupui.exe is a directory (an entry below it).
lf_add_package(${stub_gen}/dirsetupui.lfpk STAGING ${stub_gen}/dirsetupui
  FILL COMMAND ${CMAKE_COMMAND} -E copy_directory ${data_dir} ${stub_gen}/dirsetupui/setupui.exe
  DEPENDS ${data_files})
# setupui.exe is a file that no system starts.
file(WRITE ${stub_gen}/garbage-setupui.exe "This is no program, only text in a file named setupui.exe.\n")
lf_add_package(${stub_gen}/garbage.lfpk STAGING ${stub_gen}/garbage
  FILL COMMAND ${CMAKE_COMMAND} -E copy ${stub_gen}/garbage-setupui.exe ${stub_gen}/garbage/setupui.exe
       COMMAND ${CMAKE_COMMAND} -E copy_directory ${data_dir} ${stub_gen}/garbage/data
  DEPENDS ${data_files})
# The default package cut in the middle of its data stream.
add_custom_command(OUTPUT ${stub_gen}/damaged.lfpk
  COMMAND ${LF_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/e2e/packages.py cut ${LF_DEFAULT_PACKAGE} ${stub_gen}/damaged.lfpk
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/e2e/packages.py ${LF_DEFAULT_PACKAGE} lf_default_package
  VERBATIM)
add_custom_target(lf_stub_variant_packages
  DEPENDS ${stub_gen}/nosetupui.lfpk ${stub_gen}/dirsetupui.lfpk ${stub_gen}/garbage.lfpk ${stub_gen}/damaged.lfpk)

if(LF_WINDOWS)
  set(variant_prefix LumenfoldSetup-)
else()
  set(variant_prefix lumenfold-setup-)
endif()
set(variant_targets "")
foreach(case nosetupui dirsetupui garbage damaged)
  lf_add_stub(stub_variant_${case} OUTPUT_NAME ${variant_prefix}${case} PACKAGE ${stub_gen}/${case}.lfpk
              DEPENDS lf_stub_variant_packages)
  list(APPEND variant_targets stub_variant_${case})
endforeach()
# No STAGE resource at all.
lf_add_stub(stub_variant_nostage OUTPUT_NAME ${variant_prefix}nostage)
list(APPEND variant_targets stub_variant_nostage)
# The product's package without the STAGE_SHA256 resource beside it (a stub built before the digest).
lf_add_stub(stub_variant_nodigest OUTPUT_NAME ${variant_prefix}nodigest PACKAGE ${LF_PRODUCT_STAGE_FILE}
            NO_DIGEST DEPENDS lf_default_package)
list(APPEND variant_targets stub_variant_nodigest)

if(LF_WINDOWS)
  add_executable(e2e_launcher e2e/launcher.cpp)
  lf_warnings(e2e_launcher)
  target_link_libraries(e2e_launcher PRIVATE lf_platform)
  target_link_options(e2e_launcher PRIVATE -municode -mconsole)
  set_target_properties(e2e_launcher PROPERTIES OUTPUT_NAME launcher)
  set(product_stub LumenfoldSetup)
  set(launcher_file $<TARGET_FILE:e2e_launcher>)
else()
  set(product_stub lumenfold-setup)
  set(launcher_file "")
endif()

# --- End-to-end tests ----------------------------------------------------------------------------------

if(LF_WINDOWS)
  set(platform_name windows)
else()
  set(platform_name linux)
endif()
# lfpack.exe, the Windows build of the package writer (empty on the Linux build).
set(lfpack_exe_file "")
if(LF_WINDOWS)
  set(lfpack_exe_file $<TARGET_FILE:lfpack>)
endif()
# The tests' own signing program of this build (tests/signer.cpp), for lfpack's --sign-command.
set(test_signer_file "")
if(TARGET lf_test_signer)
  set(test_signer_file $<TARGET_FILE:lf_test_signer>)
endif()
set(e2e_config ${CMAKE_CURRENT_BINARY_DIR}/e2e-config.json)
set(stub_entries "")
foreach(target ${variant_targets})
  string(REPLACE "stub_variant_" "" case ${target})
  string(APPEND stub_entries "    \"${case}\": \"$<TARGET_FILE:${target}>\",\n")
endforeach()
file(GENERATE OUTPUT ${e2e_config} CONTENT "{
  \"platform\": \"${platform_name}\",
  \"source_dir\": \"${CMAKE_SOURCE_DIR}\",
  \"artifacts_dir\": \"${CMAKE_BINARY_DIR}/artifacts\",
  \"work_dir\": \"${CMAKE_CURRENT_BINARY_DIR}/e2e-work\",
  \"lfpack\": \"${LF_LFPACK}\",
  \"lfpack_exe\": \"${lfpack_exe_file}\",
  \"test_signer\": \"${test_signer_file}\",
  \"version\": \"${PROJECT_VERSION}\",
  \"host_build_dir\": \"${LF_HOST_BUILD_DIR}\",
  \"launcher\": \"${launcher_file}\",
  \"hold_file\": \"$<TARGET_FILE:hold_file>\",
  \"default_package\": \"${LF_DEFAULT_PACKAGE}\",
  \"stage_file\": \"${LF_PRODUCT_STAGE_FILE}\",
  \"fixture_dir\": \"${stub_gen}\",
  \"stubs\": {
${stub_entries}    \"product\": \"$<TARGET_FILE:${product_stub}>\"
  }
}
")

# One CTest test per pytest file. They take turns: under Wine every stub shares one session, so their
# single-instance guards would see each other.
file(GLOB e2e_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/e2e/test_*.py)
foreach(file ${e2e_tests})
  get_filename_component(name ${file} NAME_WE)
  if(name MATCHES "^test_(message_boxes|dll_search)$" AND NOT LF_WINDOWS)
    # Win32 windows and library loading under Wine; the POSIX layer's boxes are lines on standard
    # error, and it loads no library by name.
    continue()
  endif()
  if(name MATCHES "^test_(setup_builder|lfpack_windows|release_kits)$" AND NOT LF_WINDOWS)
    continue()  # lfpack setup writes Windows executables; lfpack.exe and the kits are the Windows tree's
  endif()
  if(name STREQUAL "test_lfpack_threads" AND LF_WINDOWS)
    continue()  # lfpack itself on its host; the stub's side of many blocks is in test_multi_block_packages
  endif()
  if(name MATCHES "^test_lfpack_(interrupt|files)$" AND LF_WINDOWS)
    continue()  # the host's lfpack, its signals and its files: once, in the Linux tree
  endif()
  add_test(NAME e2e_${name}
    COMMAND ${LF_PYTHON} -m pytest -q -p no:cacheprovider ${file})
  set_tests_properties(e2e_${name} PROPERTIES
    LABELS "e2e;stub"
    RESOURCE_LOCK lumenfold_stub_instance
    TIMEOUT 900
    ENVIRONMENT "LF_E2E_CONFIG=${e2e_config}")
endforeach()
