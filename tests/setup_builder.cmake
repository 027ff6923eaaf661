# lfpack setup: the resource-section writer and the branding pieces (both builds, like the tool).
# Its end-to-end tests are tests/e2e/test_setup_builder.py and the second run of test_resources.py.
lf_add_gtest(test_peres SOURCES test_peres.cpp small_executable.cpp LIBS lf_peres LABELS tools)
lf_add_gtest(test_lfpack_setup SOURCES test_lfpack_setup.cpp small_executable.cpp LIBS lf_lfpack LABELS tools)
lf_add_gtest(test_lfpack_entry_names SOURCES test_lfpack_entry_names.cpp lfpack_run.cpp LIBS lf_lfpack lf_test_support
             LINUX_ONLY LABELS tools)
lf_add_gtest(test_lfpack_setup_refusals SOURCES test_lfpack_setup_refusals.cpp lfpack_run.cpp small_executable.cpp
             LIBS lf_lfpack lf_test_support LINUX_ONLY LABELS tools)
