# The block encoder of the package tools (tools/encoder), checked against liblzma and the stub's decoder.
# Executables to encode: Wine's DLLs (Wine is installed by scripts/bootstrap on every machine that builds).
set(LF_PE_SAMPLE_DIR /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH "Directory of PE files for encoder tests")
lf_seen_path(lf_pe_sample_dir_seen ${LF_PE_SAMPLE_DIR})
lf_add_gtest(test_encoder SOURCES test_encoder.cpp LIBS lf_encoder lf_extract LibLZMA::LibLZMA LABELS tools
             DEFINITIONS LF_PE_SAMPLE_DIR="${lf_pe_sample_dir_seen}")
# The plan the encoder runs and its memory estimate prices.
lf_add_gtest(test_block_plan SOURCES test_block_plan.cpp LIBS lf_encoder LABELS tools)
# The encoder's memory estimate, held against the encoder's own structure.
lf_add_gtest(test_memory_estimate SOURCES test_memory_estimate.cpp LIBS lf_encoder
             LABELS tools)

# Packages whose stream has several blocks with chosen boundaries, written on the host by the block
# encoder (make_multi_block_packages, Linux build) and extracted by both builds.
if(LF_WINDOWS)
  set(lf_make_multi_block ${LF_HOST_BUILD_DIR}/tests/make_multi_block_packages)
else()
  add_executable(make_multi_block_packages make_multi_block_packages.cpp)
  lf_warnings(make_multi_block_packages)
  target_link_libraries(make_multi_block_packages PRIVATE lf_encoder lf_extract lf_test_support)
  set(lf_make_multi_block $<TARGET_FILE:make_multi_block_packages>)
endif()
set(lf_multi_block_dir ${CMAKE_CURRENT_BINARY_DIR}/multi_block_packages)
add_test(NAME multi_block_make_packages COMMAND ${lf_make_multi_block} ${lf_multi_block_dir})
set_tests_properties(multi_block_make_packages PROPERTIES FIXTURES_SETUP multi_block_packages LABELS "fixture")
lf_seen_path(lf_multi_block_dir_seen ${lf_multi_block_dir})
lf_add_gtest(test_multi_block_packages SOURCES test_multi_block_packages.cpp LIBS lf_extract lf_encoder lf_test_support
             DEFINITIONS LF_MULTI_BLOCK_DIR="${lf_multi_block_dir_seen}" FIXTURES multi_block_packages)

# lfpack's progress line.
lf_add_gtest(test_progress_line SOURCES test_progress_line.cpp LIBS lf_lfpack LINUX_ONLY LABELS tools)

# lfpack's package writer over the block encoder.
lf_add_gtest(test_encoder_packages SOURCES test_encoder_packages.cpp LIBS lf_lfpack lf_extract LINUX_ONLY
             LABELS tools)
