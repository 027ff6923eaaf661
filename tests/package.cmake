lf_add_gtest(test_package_index SOURCES test_package_index.cpp LIBS lf_package lf_test_support)
if(NOT LF_WINDOWS AND TARGET lf_lfpack)
  lf_add_gtest(test_lfpack SOURCES test_lfpack.cpp LIBS lf_lfpack lf_package lf_test_support LINUX_ONLY)
endif()
