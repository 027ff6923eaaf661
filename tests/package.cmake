lf_add_gtest(test_package_index SOURCES test_package_index.cpp LIBS lf_package lf_test_support)
lf_add_gtest(test_package_reader SOURCES test_package_reader.cpp LIBS lf_package lf_test_support)
lf_add_gtest(test_lfpack SOURCES test_lfpack.cpp lfpack_run.cpp LIBS lf_lfpack lf_package lf_test_support
             LibLZMA::LibLZMA LABELS tools)
# Links and FIFOs in place of lfpack's inputs and temporary names (made with POSIX calls).
lf_add_gtest(test_lfpack_inputs SOURCES test_lfpack_inputs.cpp lfpack_run.cpp LIBS lf_lfpack lf_test_support LINUX_ONLY
             LABELS tools)
# What may stand at the output's name (FIFOs, devices, sockets and links made with POSIX calls), outputs
# among the inputs, long names, failed writes, other users' leftovers.
lf_add_gtest(test_lfpack_outputs SOURCES test_lfpack_outputs.cpp lfpack_run.cpp small_executable.cpp LIBS lf_lfpack
             lf_test_support LINUX_ONLY LABELS tools)
