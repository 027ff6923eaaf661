# Output files, entry sequencing, the extractor and containment of extracted paths.
foreach(t test_output_file test_entry_sequencer test_extractor test_containment)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp)
    lf_add_gtest(${t} SOURCES ${t}.cpp LIBS lf_extract lf_test_support)
  endif()
endforeach()

if(TARGET test_extractor)
  # A small file system that fills up, for the write failure (tmpfs mounted by root; when it cannot be
  # mounted the setup fails and the extractor test is reported as not run).
  set(full_fs ${CMAKE_CURRENT_BINARY_DIR}/full-fs)
  add_test(NAME test_extractor_full_fs_setup COMMAND sh -ec "
    mkdir -p '${full_fs}'
    if mountpoint -q '${full_fs}'; then umount '${full_fs}'; fi
    mount -t tmpfs -o size=1m,mode=0700 lf-full-fs '${full_fs}'")
  add_test(NAME test_extractor_full_fs_cleanup COMMAND sh -c
           "if mountpoint -q '${full_fs}'; then umount '${full_fs}'; fi; rmdir '${full_fs}'")
  set_tests_properties(test_extractor_full_fs_setup PROPERTIES FIXTURES_SETUP full_fs)
  set_tests_properties(test_extractor_full_fs_cleanup PROPERTIES FIXTURES_CLEANUP full_fs)
  if(LF_WINDOWS)
    set(full_fs_env "LF_FULL_FS=Z:${full_fs}")
  else()
    set(full_fs_env "LF_FULL_FS=${full_fs}")
  endif()
  set_tests_properties(test_extractor PROPERTIES FIXTURES_REQUIRED full_fs ENVIRONMENT "${full_fs_env}")
endif()
