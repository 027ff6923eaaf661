# Resources of the Windows stub: the embedded package and its SHA-256, the manifest, the icon and the
# version record.
#
#   include(${CMAKE_CURRENT_SOURCE_DIR}/res/resources.cmake)     (from stub/CMakeLists.txt)
#   lf_embed_resources(<target> <package.lfpk> [DEPENDS <targets that make the package>])
#
# The package, its SHA-256 and the manifest are embedded by lf_embed_stage (cmake/packages.cmake), as in
# every executable that carries a package; the icon and the version record are added to its resource
# script from resources.rc.in, configured under ${LF_RES_GEN_DIR}. The icon images (drawn by
# scripts/draw_icon.py) and the version record (scripts/make_version.py) are generated there at build time.

set(LF_RES_DIR ${CMAKE_CURRENT_LIST_DIR})
set(LF_RES_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/res)

set(LF_RES_ICON_FILES ${LF_RES_GEN_DIR}/app.ico)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND LF_RES_ICON_FILES ${LF_RES_GEN_DIR}/icon${size}.png)
endforeach()

function(lf_embed_resources target stage_file)
  cmake_parse_arguments(A "" "" "DEPENDS" ${ARGN})
  set(rc ${LF_RES_GEN_DIR}/resources.rc)

  add_custom_command(OUTPUT ${LF_RES_ICON_FILES}
    COMMAND ${LF_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/draw_icon.py ${LF_RES_GEN_DIR}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/draw_icon.py
    COMMENT "Drawing the application icon")
  add_custom_command(OUTPUT ${LF_RES_GEN_DIR}/version.bin
    COMMAND ${LF_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/make_version.py ${LF_RES_GEN_DIR}/version.bin
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make_version.py
    COMMENT "Writing the version record")

  configure_file(${LF_RES_DIR}/resources.rc.in ${rc} @ONLY)
  lf_embed_stage(${target} ${stage_file} RESOURCES ${rc} FILES ${LF_RES_ICON_FILES} ${LF_RES_GEN_DIR}/version.bin
                 DEPENDS ${A_DEPENDS})
endfunction()
