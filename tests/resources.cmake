# The Windows stub read as a PE file: resources, subsystem, wide start-up, imported DLLs (Debian's pefile).
if(LF_WINDOWS AND TARGET LumenfoldSetup)
  add_test(NAME test_resources
    COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_LIST_DIR}/test_resources.py)
  set_tests_properties(test_resources PROPERTIES
    LABELS "resources"
    ENVIRONMENT "LF_STUB_EXE=$<TARGET_FILE:LumenfoldSetup>;LF_STAGE_FILE=$<TARGET_PROPERTY:LumenfoldSetup,LF_STAGE_FILE>")
endif()
