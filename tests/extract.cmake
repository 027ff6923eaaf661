# Output files, entry sequencing, the extractor and containment of extracted paths.
foreach(t test_output_file test_entry_sequencer test_extractor test_containment)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp)
    lf_add_gtest(${t} SOURCES ${t}.cpp LIBS lf_extract lf_test_support)
  endif()
endforeach()
