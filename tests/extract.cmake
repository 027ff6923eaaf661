# Output files, entry sequencing, the extractor and containment of extracted paths; the stub's texts for
# the reader's and the decoder's result codes.
foreach(t test_output_file test_entry_sequencer test_containment test_fault_text)
  lf_add_gtest(${t} SOURCES ${t}.cpp LIBS lf_extract lf_test_support)
endforeach()

# The extractor. Its write failure on a full disk needs a small file system that fills up (tmpfs, mounted
# by root) and runs as a test of its own: where the mount cannot be made, the setup says so and leaves no
# directory, and that one case reports itself skipped; every other case runs in test_extractor.
set(full_fs_case ExtractorTest.WriteFailureOnAFullFileSystem)
set(full_fs ${CMAKE_CURRENT_BINARY_DIR}/full-fs)
lf_seen_path(full_fs_seen ${full_fs})
lf_add_gtest(test_extractor SOURCES test_extractor.cpp LIBS lf_extract lf_test_support
             ARGS --gtest_filter=-${full_fs_case})
add_test(NAME test_extractor_full_fs COMMAND test_extractor --gtest_filter=${full_fs_case})
set_tests_properties(test_extractor_full_fs PROPERTIES LABELS unit FIXTURES_REQUIRED full_fs
                     ENVIRONMENT "LF_FULL_FS=${full_fs_seen}" SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME test_extractor_full_fs_setup COMMAND sh -ec "
  if mountpoint -q '${full_fs}'; then umount '${full_fs}'; fi
  rm -rf '${full_fs}'
  mkdir -p '${full_fs}'
  if ! mount -t tmpfs -o size=1m,mode=0700 lf-full-fs '${full_fs}'; then
    rmdir '${full_fs}'
    echo 'no tmpfs could be mounted at ${full_fs}: the full-disk case will be skipped'
  fi")
add_test(NAME test_extractor_full_fs_cleanup COMMAND sh -c
         "if mountpoint -q '${full_fs}'; then umount '${full_fs}'; fi; rm -rf '${full_fs}'")
set_tests_properties(test_extractor_full_fs_setup PROPERTIES FIXTURES_SETUP full_fs)
set_tests_properties(test_extractor_full_fs_cleanup PROPERTIES FIXTURES_CLEANUP full_fs)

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
  ln -s real-dest \"$0/destlink/dest\"
  for c in swap-newname swap-prefix swap-atname swap-again; do
    mkdir -p \"$0/$c/dest\" \"$0/$c/outside\"
    printf 'outside\\n' > \"$0/$c/outside/target.txt\"
    ln -s \"$0/$c/outside\" \"$0/$c/parked\"
  done" ${link_fixture})
set_tests_properties(test_extract_links_setup PROPERTIES FIXTURES_SETUP extract_links LABELS unit)
if(LF_WINDOWS)
  # Wine shows a Unix link to a file as a plain file and hides a dangling link: only the directory
  # cases can be seen there.
  set(link_cases linkdir,nested,plain,destlink)
else()
  set(link_cases linkdir,nested,file,dangling,plain,destlink)
endif()
lf_seen_path(link_fixture_seen ${link_fixture})
lf_add_gtest(test_extract_links SOURCES test_extract_links.cpp LIBS lf_extract lf_test_support
             FIXTURES extract_links ENVIRONMENT "LF_LINK_FIXTURE=${link_fixture_seen};LF_LINK_CASES=${link_cases}")
# Links that appear while an extraction runs (Linux build only: see the test's opening comment).
lf_add_gtest(test_extract_link_swaps SOURCES test_extract_link_swaps.cpp LIBS lf_extract lf_test_support
             FIXTURES extract_links ENVIRONMENT "LF_LINK_FIXTURE=${link_fixture_seen}" LINUX_ONLY)
