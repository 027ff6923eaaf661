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

# Links already standing in the destination, made from the Linux side for both builds (the Windows build
# sees them through Wine's Z: drive). One directory per case; see tests/test_extract_links.cpp.
set(link_fixture ${CMAKE_CURRENT_BINARY_DIR}/extract-links)
add_test(NAME test_extract_links_setup COMMAND sh -ec "
  rm -rf \"$0\"
  for c in linkdir nested file dangling plain destlink; do
    mkdir -p \"$0/$c/dest\" \"$0/$c/outside\"
    printf 'outside\\n' > \"$0/$c/outside/target.txt\"
  done
  mkdir \"$0/linkdir/dest/real\"
  ln -s ../outside \"$0/linkdir/dest/linkdir\"
  mkdir \"$0/nested/dest/sub\"
  ln -s ../../outside \"$0/nested/dest/sub/deeper\"
  ln -s ../outside/target.txt \"$0/file/dest/f\"
  ln -s ../outside/nothere.txt \"$0/dangling/dest/dangling\"
  mkdir \"$0/plain/dest/sub\"
  rmdir \"$0/destlink/dest\"
  mkdir \"$0/destlink/real-dest\"
  ln -s real-dest \"$0/destlink/dest\"" ${link_fixture})
set_tests_properties(test_extract_links_setup PROPERTIES FIXTURES_SETUP extract_links LABELS unit)
lf_add_gtest(test_extract_links SOURCES test_extract_links.cpp LIBS lf_extract lf_test_support)
if(LF_WINDOWS)
  # Wine shows a Unix link to a file as a plain file and hides a dangling link: only the directory
  # cases can be seen there.
  set(link_env "LF_LINK_FIXTURE=Z:${link_fixture};LF_LINK_CASES=linkdir,nested,plain,destlink")
else()
  set(link_env "LF_LINK_FIXTURE=${link_fixture};LF_LINK_CASES=linkdir,nested,file,dangling,plain,destlink")
endif()
set_tests_properties(test_extract_links PROPERTIES FIXTURES_REQUIRED extract_links ENVIRONMENT "${link_env}")
