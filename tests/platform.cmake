# The Win32 subset: one test program for both builds (natively on Linux, under Wine on Windows), and
# one for what only the POSIX layer has.
#
# Symbolic links cannot be made from the Windows build, so a fixture makes them from the Linux side
# before test_platform runs, in a directory it names through LF_PLATFORM_LINKS (under Wine as Z:...).
set(lf_platform_links ${CMAKE_CURRENT_BINARY_DIR}/platform-links)
if(LF_WINDOWS)
  set(lf_platform_links_seen "Z:${lf_platform_links}")
else()
  set(lf_platform_links_seen "${lf_platform_links}")
endif()
add_test(NAME test_platform_links
  COMMAND sh -c "rm -rf \"$0\" && mkdir -p \"$0/target\" && printf 'inside\\n' > \"$0/target/inside.txt\" && printf 'file\\n' > \"$0/file.txt\" && ln -s target \"$0/linkdir\" && ln -s file.txt \"$0/linkfile\" && ln -s nowhere \"$0/dangling\""
          ${lf_platform_links})
set_tests_properties(test_platform_links PROPERTIES FIXTURES_SETUP platform_links LABELS unit)

# A program with the wide GUI entry point (wWinMain through lf_platform_main), which test_platform starts.
add_executable(test_platform_entry test_platform_entry.cpp)
lf_warnings(test_platform_entry)
target_link_libraries(test_platform_entry PRIVATE lf_platform_main lf_platform)
if(LF_WINDOWS)
  set(lf_platform_entry_seen "Z:$<TARGET_FILE:test_platform_entry>")
else()
  set(lf_platform_entry_seen "$<TARGET_FILE:test_platform_entry>")
endif()

lf_add_gtest(test_platform SOURCES test_platform.cpp LIBS lf_platform
  ENVIRONMENT "LF_PLATFORM_LINKS=${lf_platform_links_seen};LF_PLATFORM_ENTRY=${lf_platform_entry_seen}")
if(TARGET test_platform)
  set_tests_properties(test_platform PROPERTIES FIXTURES_REQUIRED platform_links)
  add_dependencies(test_platform test_platform_entry)
endif()

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/test_platform_posix.cpp)
  lf_add_gtest(test_platform_posix SOURCES test_platform_posix.cpp LIBS lf_platform LINUX_ONLY)
endif()

# The system's SHA-256 (OpenSSL on Linux, CNG under Wine).
lf_add_gtest(test_sha256 SOURCES test_sha256.cpp LIBS lf_platform)
