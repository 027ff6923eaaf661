# lfpack list, verify and extract on finished setups and packages (both builds, like the tool); a setup
# signed by the tests' own signer (tests/signer.cpp, registered in setup_builder.cmake). The end-to-end
# side on both hosts is tests/e2e/test_lfpack_inspect.py.
lf_add_gtest(test_setup_inspect SOURCES test_setup_inspect.cpp small_executable.cpp LIBS lf_lfpack lf_test_support
             DEPENDS lf_test_signer DEFINITIONS LF_TEST_SIGNER="${lf_test_signer_seen}" LABELS tools)
