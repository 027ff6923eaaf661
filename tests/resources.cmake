# The Windows stub read as a PE file: resources, subsystem, wide start-up, imported DLLs (Debian's pefile).
if(LF_WINDOWS)
  add_test(NAME test_resources
    COMMAND ${LF_PYTHON} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_LIST_DIR}/test_resources.py)
  set_tests_properties(test_resources PROPERTIES
    LABELS "resources"
    ENVIRONMENT "LF_STUB_EXE=$<TARGET_FILE:LumenfoldSetup>;LF_STAGE_FILE=$<TARGET_PROPERTY:LumenfoldSetup,LF_STAGE_FILE>")
endif()

# The same checks on a setup that lfpack built from the stub, with an icon, a version and strings of its
# own (the icon has a BMP image and sizes the stub's icon lacks).
if(LF_WINDOWS)
  set(setup_gen ${CMAKE_CURRENT_BINARY_DIR}/setup-builder)
  set(setup_exe ${setup_gen}/LumenfoldSetup-lfpack.exe)
  set(setup_strings "{\"CompanyName\": \"Example Maker Ltd\", \"LegalCopyright\": \"\\u00a9 2026 Example Maker Ltd\"}")
  add_custom_command(OUTPUT ${setup_gen}/test.ico
    COMMAND ${LF_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/make_icon.py ${setup_gen}/test.ico
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make_icon.py
    VERBATIM)
  add_custom_command(OUTPUT ${setup_exe}
    COMMAND ${LF_LFPACK} setup ${setup_exe} --stub $<TARGET_FILE:LumenfoldSetup> --package ${LF_DEFAULT_PACKAGE}
            --icon ${setup_gen}/test.ico --version 2.3.4.5 --company "Example Maker Ltd"
            --copyright "© 2026 Example Maker Ltd"
    DEPENDS LumenfoldSetup $<TARGET_FILE:LumenfoldSetup> ${setup_gen}/test.ico ${LF_DEFAULT_PACKAGE} ${LF_LFPACK}
    COMMENT "Building a setup with lfpack setup"
    VERBATIM)
  add_custom_target(lf_setup_builder_fixture ALL DEPENDS ${setup_exe})
  add_test(NAME test_resources_lfpack
    COMMAND ${LF_PYTHON} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_LIST_DIR}/test_resources.py)
  set_tests_properties(test_resources_lfpack PROPERTIES
    LABELS "resources"
    ENVIRONMENT "LF_STUB_EXE=${setup_exe};LF_STAGE_FILE=${LF_DEFAULT_PACKAGE};LF_BUILT_BY=lfpack;LF_SETUP_ICON=${setup_gen}/test.ico;LF_SETUP_VERSION=2.3.4.5;LF_SETUP_STRINGS=${setup_strings}")
endif()
