# Resources of the Windows stub: the embedded package and its SHA-256, the icon, the version record and the
# manifest.
#
#   include(${CMAKE_CURRENT_SOURCE_DIR}/res/resources.cmake)     (from stub/CMakeLists.txt)
#   lf_embed_resources(<target> <package.lfpk> [DEPENDS <targets that make the package>])
#
# The icon images (drawn by scripts/draw_icon.py), the version record (scripts/make_version.py) and the
# package's digest (scripts/stage_digest.py) are generated at build time under ${LF_RES_GEN_DIR}; the
# resource script is configured there from resources.rc.in. The package path is kept in the target
# property LF_STAGE_FILE for the tests.

set(LF_RES_DIR ${CMAKE_CURRENT_LIST_DIR})
set(LF_RES_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/res)

set(LF_RES_ICON_FILES ${LF_RES_GEN_DIR}/app.ico)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND LF_RES_ICON_FILES ${LF_RES_GEN_DIR}/icon${size}.png)
endforeach()

function(lf_embed_resources target stage_file)
  cmake_parse_arguments(A "" "" "DEPENDS" ${ARGN})
  get_filename_component(LF_STAGE_FILE "${stage_file}" ABSOLUTE)
  set(rc ${LF_RES_GEN_DIR}/resources.rc)

  add_custom_command(OUTPUT ${LF_RES_ICON_FILES}
    COMMAND ${LF_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/draw_icon.py ${LF_RES_GEN_DIR}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/draw_icon.py
    COMMENT "Drawing the application icon")
  add_custom_command(OUTPUT ${LF_RES_GEN_DIR}/version.bin
    COMMAND ${LF_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/make_version.py ${LF_RES_GEN_DIR}/version.bin
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make_version.py
    COMMENT "Writing the version record")

  set(LF_STAGE_DIGEST_FILE ${LF_RES_GEN_DIR}/stage.sha256)
  lf_add_stage_digest(${LF_STAGE_FILE} ${LF_STAGE_DIGEST_FILE})

  configure_file(${LF_RES_DIR}/resources.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc} ${LF_STAGE_DIGEST_FILE})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
    "${LF_RES_ICON_FILES};${LF_RES_GEN_DIR}/version.bin;${LF_RES_DIR}/app.manifest;${LF_STAGE_FILE};${LF_STAGE_DIGEST_FILE}")
  if(A_DEPENDS)
    add_dependencies(${target} ${A_DEPENDS})
  endif()
  set_property(TARGET ${target} PROPERTY LF_STAGE_FILE ${LF_STAGE_FILE})
endfunction()
