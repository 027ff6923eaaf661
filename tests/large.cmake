# Packages past the 32-bit sizes, extracted onto the disk (Linux build; about 4.3 GB written and removed,
# about 25 s). Not in the sanitizer build, where the same test takes minutes.
if(NOT LF_WINDOWS AND NOT LUMENFOLD_SANITIZE)
  lf_add_gtest(test_large SOURCES test_large.cpp LIBS lf_extract lf_package lf_lfpack lf_test_support LibLZMA::LibLZMA
               LINUX_ONLY LABELS large)
endif()
