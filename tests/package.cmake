lf_add_gtest(test_package_index SOURCES test_package_index.cpp LIBS lf_package lf_test_support)
lf_add_gtest(test_package_reader SOURCES test_package_reader.cpp LIBS lf_package lf_test_support)
if(TARGET lf_lfpack)
  lf_add_gtest(test_lfpack SOURCES test_lfpack.cpp LIBS lf_lfpack lf_package lf_test_support LibLZMA::LibLZMA
               LABELS tools)
endif()
