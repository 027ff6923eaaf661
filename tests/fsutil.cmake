# Path helpers and the removal of directory trees.
lf_add_gtest(test_path SOURCES test_path.cpp LIBS lf_fsutil lf_test_support lf_platform)

# A program that holds a file open without delete sharing for a while (and, holding nothing, a process
# whose id is free once it has ended).
add_executable(hold_file hold_file.cpp)
lf_warnings(hold_file)
target_link_libraries(hold_file PRIVATE lf_platform_main lf_platform)
lf_seen_path(lf_hold_file_seen $<TARGET_FILE:hold_file>)

# What only Windows (Wine) can show: files that another process holds open.
lf_add_gtest(test_remove_tree_windows SOURCES test_remove_tree_windows.cpp LIBS lf_fsutil lf_test_support
             lf_platform WINDOWS_ONLY ENVIRONMENT "LF_HOLD_FILE=${lf_hold_file_seen}" DEPENDS hold_file)

# Prepared on the Linux side for both builds (the Windows build sees it through Wine's Z: drive):
# directory links into a tree and to an outside directory (on Linux also links to files and to an empty
# directory: Wine 8 shows a link to a file as a plain file and deletes the target of a link to a file or
# to an empty directory, so those cases exist only where the layer can tell links apart), hard links of a
# read-only file outside, a file nobody can delete (immutable, so even root cannot), and a directory
# owned by another user.
set(fixture ${CMAKE_CURRENT_BINARY_DIR}/workdir-fixture)
set(fixture_cleanup
    "if [ -e '${fixture}/locked/sub/stuck.txt' ]; then chattr -i '${fixture}/locked/sub/stuck.txt'; fi; rm -rf '${fixture}'")
add_test(NAME test_workdir_fixture_setup COMMAND sh -ec "
  ${fixture_cleanup}
  d='${fixture}'
  mkdir -p \"$d/outside/inner\" \"$d/linked/sub/real\" \"$d/locked/sub/inner\" \"$d/locked/other\" \"$d/foreign\"
  printf precious > \"$d/outside/precious.txt\"; printf deep > \"$d/outside/inner/deep.txt\"
  printf ro > \"$d/outside/readonly.txt\"; chmod a-w \"$d/outside/readonly.txt\"
  printf a > \"$d/linked/a.txt\"; printf r > \"$d/linked/sub/real/r.txt\"
  ln -s ../../outside \"$d/linked/sub/dirlink\"
  mkdir \"$d/outside/emptydir\"
  if [ '${LF_WINDOWS}' != 1 ]; then
    ln -s ../outside/readonly.txt \"$d/linked/filelink\"
    ln -s ../outside/precious.txt \"$d/linked/preciouslink\"
    ln -s ../../outside/emptydir \"$d/linked/sub/emptylink\"
  fi
  ln -s outside \"$d/toplink\"; ln -s outside \"$d/worklink\"
  mkdir -p \"$d/hardlinked/sub\"; printf hl > \"$d/outside/linked.txt\"; chmod 444 \"$d/outside/linked.txt\"
  ln \"$d/outside/linked.txt\" \"$d/hardlinked/h\"; ln \"$d/outside/linked.txt\" \"$d/hardlinked/sub/h2\"
  printf ro > \"$d/hardlinked/single.txt\"; chmod 444 \"$d/hardlinked/single.txt\"
  for f in a.txt z.txt sub/b.txt sub/y.txt other/o.txt sub/inner/i.txt; do printf x > \"$d/locked/$f\"; done
  printf stuck > \"$d/locked/sub/stuck.txt\"; chattr +i \"$d/locked/sub/stuck.txt\"
  chown 65534:65534 \"$d/foreign\"
  mkdir -p \"$d/sweep/lfsetup-4194306\" \"$d/sweep/lfsetup-12x\" \"$d/sweep/lfsetup-04194307\" \"$d/sweep-outside\"
  printf keep > \"$d/sweep-outside/keep.txt\"; ln -s ../sweep-outside \"$d/sweep/lfsetup-4194304\"
  printf f > \"$d/sweep/lfsetup-4194305\"; printf x > \"$d/sweep/lfsetup-4194306/x.txt\"
  chown -R 65534:65534 \"$d/sweep/lfsetup-4194306\"")
add_test(NAME test_workdir_fixture_cleanup COMMAND sh -c "${fixture_cleanup}")
set_tests_properties(test_workdir_fixture_setup PROPERTIES FIXTURES_SETUP workdir_fixture)
set_tests_properties(test_workdir_fixture_cleanup PROPERTIES FIXTURES_CLEANUP workdir_fixture)
lf_seen_path(fixture_seen ${fixture})
if(LF_WINDOWS)
  set(deep_tree "LF_DEEP_TREE_LEVELS=250;LF_DEEP_TREE_STACK_KIB=64")
else()
  set(deep_tree "LF_DEEP_TREE_LEVELS=2000;LF_DEEP_TREE_STACK_KIB=1024")
endif()
# LF_UNDER_WINE: 1 where the program runs under Wine, whose own limits some expectations follow.
lf_add_gtest(test_remove_tree SOURCES test_remove_tree.cpp LIBS lf_fsutil lf_test_support lf_platform
             DEFINITIONS LF_UNDER_WINE=$<BOOL:${LF_WINDOWS}> FIXTURES workdir_fixture
             ENVIRONMENT "LF_WORKDIR_FIXTURE=${fixture_seen};${deep_tree}")
