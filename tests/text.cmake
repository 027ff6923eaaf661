lf_add_gtest(test_text SOURCES test_text.cpp LIBS lf_fsutil lf_test_support lf_platform)
lf_add_gtest(test_decimal SOURCES test_decimal.cpp)
