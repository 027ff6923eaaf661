# The resource-section writer of lfpack setup (Linux build only, like the tool).
if(TARGET lf_peres)
  lf_add_gtest(test_peres SOURCES test_peres.cpp LIBS lf_peres LINUX_ONLY LABELS tools)
endif()
