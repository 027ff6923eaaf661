# The stub's code, found from what lf_stub links rather than from a list, and the Windows product's copy
# of it compiled for size. Included by the top-level CMakeLists.txt before any folder, so that every
# folder sees these definitions whatever the order of the folders.
#   lf_stub_code()  at the end of the configuration (stub/CMakeLists.txt defers it): checks the stub's
#                   libraries and, on Windows, gives their sources to the object library lf_stub_size.

# The Windows product links its own copy of the code (lf_stub and everything below it), compiled and
# linked for size: -Os with link-time optimisation, one section per function and datum so that the linker
# drops what the stub never calls; no exception tables and no run-time type information (nothing in the
# stub catches an exception or asks a type; see executable/windows_runtime.cpp); function-local statics
# initialised without a lock (the stub runs on one thread, and the lock would pull in the C++ exception
# support and winpthreads). The libraries themselves keep the project's flags for the unit tests.
set(LF_STUB_SIZE_FLAGS -Os -ffunction-sections -fdata-sections -flto)
set(LF_STUB_SIZE_CXX_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics)

# The libraries of ours (lf_*) that `target` names in its target_link_libraries.
function(lf_linked_libraries target out)
  get_target_property(type ${target} TYPE)
  set(items "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links)
      list(APPEND items ${links})
    endif()
  endif()
  get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
  if(interface_links)
    list(APPEND items ${interface_links})
  endif()
  set(libs "")
  foreach(item ${items})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item MATCHES "^lf_[A-Za-z0-9_]+$")
      list(APPEND libs ${item})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES libs)
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# The stub's code: lf_stub and every library of ours it links, directly or through another, each after
# every library that links it (the order in which a linker takes them; the link-time optimiser lays out
# the product's code by the order of its objects, so another order gives other bytes). None may come
# from tools/: that code is the builder's alone (tools/platform/ and tools/package_check/ hold the
# builder's share of the platform layer and of the package code, so that no file of the tools sits in a
# folder the stub links).
function(lf_stub_libraries out)
  set(tools_dir ${CMAKE_SOURCE_DIR}/tools)
  # Every library reached, what it links and how many of the reached libraries link it.
  set(reached lf_stub)
  set(pending lf_stub)
  while(pending)
    list(POP_FRONT pending lib)
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "the stub links ${lib}, which no folder defines")
    endif()
    get_target_property(dir ${lib} SOURCE_DIR)
    cmake_path(IS_PREFIX tools_dir "${dir}" NORMALIZE of_tools)
    if(of_tools)
      message(FATAL_ERROR "the stub links ${lib} of ${dir}: code of the tools, which must not ship in the stub")
    endif()
    lf_linked_libraries(${lib} linked_${lib})
    foreach(next ${linked_${lib}})
      if(NOT next IN_LIST reached)
        list(APPEND reached ${next})
        list(APPEND pending ${next})
        set(linkers_${next} 0)
      endif()
      math(EXPR linkers_${next} "${linkers_${next}} + 1")
    endforeach()
  endwhile()
  # Each library once the last library that links it is placed.
  set(order "")
  set(ready lf_stub)
  while(ready)
    list(POP_FRONT ready lib)
    list(APPEND order ${lib})
    foreach(next ${linked_${lib}})
      math(EXPR linkers_${next} "${linkers_${next}} - 1")
      if(linkers_${next} EQUAL 0)
        list(APPEND ready ${next})
      endif()
    endforeach()
  endwhile()
  list(LENGTH order placed)
  list(LENGTH reached all)
  if(NOT placed EQUAL all)
    message(FATAL_ERROR "the stub's libraries link each other in a circle: ${reached}")
  endif()
  set(${out} ${order} PARENT_SCOPE)
endfunction()

# Once every folder has said what it links (the end of the configuration): the stub's libraries are
# checked, and on Windows their sources become lf_stub_size's, with the SDK's decoder (LzmaDec.c, which
# lf_lzma2 links as lzma_sdk) compiled with its own flags.
function(lf_stub_code)
  lf_stub_libraries(libs)
  if(NOT LF_WINDOWS)
    return()
  endif()
  set(sources "")
  foreach(lib ${libs})
    get_target_property(type ${lib} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    get_target_property(lib_sources ${lib} SOURCES)
    get_target_property(lib_dir ${lib} SOURCE_DIR)
    foreach(source ${lib_sources})
      if(NOT IS_ABSOLUTE ${source})
        set(source ${lib_dir}/${source})
      endif()
      list(APPEND sources ${source})
    endforeach()
  endforeach()
  target_sources(lf_stub_size PRIVATE ${sources} ${LF_LZMA_SDK_DIR}/LzmaDec.c)
  set_source_files_properties(${LF_LZMA_SDK_DIR}/LzmaDec.c TARGET_DIRECTORY lf_stub_size PROPERTIES
    COMPILE_DEFINITIONS "${LF_LZMA_DECODER_DEFINITIONS}"
    COMPILE_OPTIONS "${LF_LZMA_SDK_PREFIX_MAP}")
endfunction()
