# The Win32 subset: one test program for both builds (natively on Linux, under Wine on Windows), and
# one for what only the POSIX layer has.
#
# Symbolic links cannot be made from the Windows build, so a fixture makes them from the Linux side
# before test_platform runs, in a directory it names through LF_PLATFORM_LINKS (under Wine as Z:...).
set(lf_platform_links ${CMAKE_CURRENT_BINARY_DIR}/platform-links)
lf_seen_path(lf_platform_links_seen ${lf_platform_links})
add_test(NAME test_platform_links
  COMMAND sh -c "rm -rf \"$0\" && mkdir -p \"$0/target\" && printf 'inside\\n' > \"$0/target/inside.txt\" && printf 'file\\n' > \"$0/file.txt\" && ln -s target \"$0/linkdir\" && ln -s file.txt \"$0/linkfile\" && ln -s nowhere \"$0/dangling\""
          ${lf_platform_links})
set_tests_properties(test_platform_links PROPERTIES FIXTURES_SETUP platform_links LABELS unit)

# A program with the wide GUI entry point (wWinMain through lf_platform_main), which test_platform starts.
add_executable(test_platform_entry test_platform_entry.cpp)
lf_warnings(test_platform_entry)
target_link_libraries(test_platform_entry PRIVATE lf_platform_main lf_platform)
lf_seen_path(lf_platform_entry_seen $<TARGET_FILE:test_platform_entry>)

lf_add_gtest(test_platform SOURCES test_platform.cpp LIBS lf_platform lf_test_support
  FIXTURES platform_links DEPENDS test_platform_entry
  ENVIRONMENT "LF_PLATFORM_LINKS=${lf_platform_links_seen};LF_PLATFORM_ENTRY=${lf_platform_entry_seen}")

lf_add_gtest(test_platform_posix SOURCES test_platform_posix.cpp LIBS lf_platform lf_test_support LINUX_ONLY)

# The system's SHA-256 (OpenSSL on Linux, CNG under Wine).
lf_add_gtest(test_sha256 SOURCES test_sha256.cpp LIBS lf_platform)

# The POSIX build's hash provider: libcrypto opened on first use, and a library that cannot be loaded.
lf_add_gtest(test_sha256_provider SOURCES test_sha256_provider.cpp LIBS lf_platform LINUX_ONLY)

# The machine's physical memory and the control group's limit on it (tools/platform/system_memory.h, in
# the tools' half of the layer), the limit read from trees of files made by the test.
lf_seen_path(lf_meminfo_seen /proc/meminfo)
lf_add_gtest(test_system_memory SOURCES test_system_memory.cpp LIBS lf_tool_platform lf_test_support
             ENVIRONMENT "LF_MEMINFO=${lf_meminfo_seen}")

# The tools' conversion of text and paths (tools/platform/paths.h), the same code in both builds, and on
# Windows against the system's strict converter.
lf_add_gtest(test_tool_paths SOURCES test_tool_paths.cpp LIBS lf_tool_platform)
lf_add_gtest(test_tool_paths_windows SOURCES test_tool_paths_windows.cpp LIBS lf_tool_platform WINDOWS_ONLY)

# What both builds' RunProgram do alike (tools/platform/run_program.cpp).
lf_add_gtest(test_run_program SOURCES test_run_program.cpp LIBS lf_tool_platform)
