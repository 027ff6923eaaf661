# The stub's working directory: its name, its creation, the sweep of leftovers.
# The fixture directory and the hold_file helper are those of tests/fsutil.cmake.
lf_add_gtest(test_workdir SOURCES test_workdir.cpp LIBS lf_workdir lf_fsutil lf_test_support lf_platform
             FIXTURES workdir_fixture DEPENDS hold_file
             ENVIRONMENT "LF_WORKDIR_FIXTURE=${fixture_seen};LF_HOLD_FILE=${lf_hold_file_seen}")

# What only Windows (Wine) can show: the security descriptor the working directory is made with.
lf_add_gtest(test_workdir_windows SOURCES test_workdir_windows.cpp LIBS lf_workdir lf_fsutil lf_test_support
             lf_platform WINDOWS_ONLY)

# A temporary directory longer than the 1,040 characters of the first query.
string(REPEAT "d" 200 component)
set(long_temp /tmp)
foreach(i RANGE 5)
  string(APPEND long_temp /${component}${i})
endforeach()
if(LF_WINDOWS)
  # Wine's query fails for a temporary path longer than MAX_PATH: the root becomes ".".
  lf_seen_path(long_temp_seen ${long_temp})
  lf_seen_path(test_workdir_seen $<TARGET_FILE:test_workdir>)
  add_test(NAME test_workdir_failed_temp
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-run cmd /c
                   "set TMP=${long_temp_seen}&& set LF_EXPECT_TEMP_FAILURE=1&& ${test_workdir_seen} --gtest_filter=WorkDirPath.*")
else()
  add_test(NAME test_workdir_long_temp COMMAND test_workdir --gtest_filter=WorkDirPath.*)
  set_tests_properties(test_workdir_long_temp PROPERTIES
                       ENVIRONMENT "TMPDIR=${long_temp}/;LF_EXPECT_LONG_TEMP=1")
endif()
