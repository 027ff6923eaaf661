# lfpack setup: the resource-section writer and the branding pieces (both builds, like the tool).
# Its end-to-end tests are tests/e2e/test_setup_builder.py and the second run of test_resources.py.
lf_add_gtest(test_peres SOURCES test_peres.cpp small_executable.cpp LIBS lf_peres LABELS tools)
lf_add_gtest(test_lfpack_setup SOURCES test_lfpack_setup.cpp small_executable.cpp LIBS lf_lfpack LABELS tools)
lf_add_gtest(test_lfpack_entry_names SOURCES test_lfpack_entry_names.cpp lfpack_run.cpp LIBS lf_lfpack lf_test_support
             LINUX_ONLY LABELS tools)
# --memory-limit: the thread count lowered to fit, the notice, the same bytes; the option's sizes.
lf_add_gtest(test_lfpack_memory_limit SOURCES test_lfpack_memory_limit.cpp lfpack_run.cpp small_executable.cpp
             LIBS lf_lfpack lf_test_support LINUX_ONLY LABELS tools)

# lfpack setup --sign-command: the template (split by the system's own rules on Windows), and the whole
# command with the tests' own signing program (tests/signer.cpp; Wine has no signtool), on both builds.
add_executable(lf_test_signer signer.cpp small_executable.cpp)
lf_warnings(lf_test_signer)
target_link_libraries(lf_test_signer PRIVATE lf_tool_main lf_peres GTest::gtest)
set_target_properties(lf_test_signer PROPERTIES OUTPUT_NAME signer)
lf_seen_path(lf_test_signer_seen $<TARGET_FILE:lf_test_signer>)
lf_add_gtest(test_sign_command SOURCES test_sign_command.cpp LIBS lf_lfpack LABELS tools)
lf_add_gtest(test_lfpack_sign SOURCES test_lfpack_sign.cpp small_executable.cpp LIBS lf_lfpack lf_test_support
             DEPENDS lf_test_signer DEFINITIONS LF_TEST_SIGNER="${lf_test_signer_seen}" LABELS tools)
# The signed results lfpack accepts (the given image with a well-formed certificate table added), the
# bytes it packs for signed payload files, the payload files it keeps as already signed.
lf_add_gtest(test_lfpack_setup_signing SOURCES test_lfpack_setup_signing.cpp small_executable.cpp
             LIBS lf_lfpack lf_test_support DEPENDS lf_test_signer DEFINITIONS LF_TEST_SIGNER="${lf_test_signer_seen}"
             LABELS tools)
# Refusals, those of the payload's names before any signing among them (with the tests' signer).
lf_add_gtest(test_lfpack_setup_refusals SOURCES test_lfpack_setup_refusals.cpp lfpack_run.cpp small_executable.cpp
             LIBS lf_lfpack lf_test_support LINUX_ONLY DEPENDS lf_test_signer
             DEFINITIONS LF_TEST_SIGNER="${lf_test_signer_seen}" LABELS tools)

# The tools' English texts for the reader's and the decoder's result codes.
lf_add_gtest(test_package_texts SOURCES test_package_texts.cpp LIBS lf_package_check LABELS tools)

# lfpack's command line: help and version, --name=value, errors that say how to fix, the closing summary,
# the listing judged before encoding, an executable that is no stub.
lf_add_gtest(test_lfpack_command_line SOURCES test_lfpack_command_line.cpp lfpack_run.cpp small_executable.cpp
             LIBS lf_lfpack lf_test_support LABELS tools
             DEFINITIONS LF_TEST_PROJECT_VERSION="${Lumenfold_VERSION}" LF_TEST_SDK_RELEASE="${LF_LZMA_SDK_RELEASE}")
