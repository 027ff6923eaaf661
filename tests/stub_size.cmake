# The Windows stub's size overhead (file minus STAGE and icon images) stays within its goal. The stub
# builds to the same bytes every time, so the figure is exact; over the goal, the test lists the largest
# contributors from the stub's link map.
if(LF_WINDOWS)
  add_test(NAME test_stub_size
    COMMAND ${LF_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/stub-size $<TARGET_FILE:LumenfoldSetup>
            --map $<TARGET_FILE_DIR:LumenfoldSetup>/LumenfoldSetup.map)
  set_tests_properties(test_stub_size PROPERTIES LABELS "stub_size")
endif()

# The script's reading of a link map, on a small map of its own (Linux tree: needs no Windows build).
if(NOT LF_WINDOWS)
  add_test(NAME test_stub_size_script
    COMMAND ${LF_PYTHON} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_LIST_DIR}/test_stub_size.py)
  set_tests_properties(test_stub_size_script PROPERTIES LABELS "stub_size")
endif()
