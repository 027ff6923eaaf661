# Fuzz targets. With LUMENFOLD_FUZZ (clang): libFuzzer programs fuzz_<name>, run by `make fuzz`.
# In the other Linux builds: the same targets linked with a replay driver, and one CTest test per target
# that replays its stored corpus (tests/fuzz/corpus/<name>/) and the inputs of fixed faults
# (tests/fuzz/regressions/<name>/) as a regression test.
if(NOT LF_WINDOWS)
  set(lf_fuzz_targets index lzma2 lzma2_diff extract)
  # The setup builder's parsers of what it is given: executables, icon files, version records.
  list(APPEND lf_fuzz_targets peres icon version_record)
  # lfpack's command line: the signing command's template splitter, and the sizes of --memory-limit.
  list(APPEND lf_fuzz_targets sign_template memory_size)
  # The reader of finished setups (lfpack list, verify and extract).
  list(APPEND lf_fuzz_targets setup_inspect)
  set(lf_fuzz_libs_index lf_package)
  set(lf_fuzz_libs_lzma2 lf_extract)
  set(lf_fuzz_libs_lzma2_diff lf_extract lzma)
  set(lf_fuzz_libs_extract lf_extract lf_fsutil)
  set(lf_fuzz_libs_peres lf_peres)
  set(lf_fuzz_libs_icon lf_setup_builder)
  set(lf_fuzz_libs_version_record lf_setup_builder)
  set(lf_fuzz_libs_sign_template lf_signing)
  set(lf_fuzz_libs_memory_size lf_lfpack)
  set(lf_fuzz_libs_setup_inspect lf_lfpack)
  foreach(name ${lf_fuzz_targets})
    set(src ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_${name}.cpp)
    if(LUMENFOLD_FUZZ)
      add_executable(fuzz_${name} ${src})
      target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    else()
      add_executable(fuzz_${name} ${src} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay_main.cpp)
      # The corpus that `make fuzz` grows and minimises, and the inputs of faults found and fixed, which
      # the minimisation must never drop.
      set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
      set(regressions ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/regressions/${name})
      if(EXISTS ${regressions})
        add_test(NAME fuzz_replay_${name} COMMAND fuzz_${name} ${corpus} ${regressions})
      else()
        add_test(NAME fuzz_replay_${name} COMMAND fuzz_${name} ${corpus})
      endif()
      set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS "fuzz")
    endif()
    lf_warnings(fuzz_${name})
    target_link_libraries(fuzz_${name} PRIVATE ${lf_fuzz_libs_${name}} lf_platform)
  endforeach()
endif()
