# quorvane_embed_assets(TARGET <lib> DIR <page dir> [DEPENDS <target or file>…])
#
# Makes the static library <lib>: the asset reader (apps/desktop/native/src/assets)
# over a table generated from every file under <page dir>. The table is
# regenerated when the DEPENDS targets or files change and whenever a file or
# folder under <page dir> is added, removed or rewritten (the tool writes a
# depfile of everything it read).
set(QUORVANE_ASSETS_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../apps/desktop/native/src/assets")

function(quorvane_embed_assets)
  cmake_parse_arguments(E "" "TARGET;DIR" "DEPENDS" ${ARGN})
  if(NOT E_TARGET OR NOT E_DIR)
    message(FATAL_ERROR "quorvane_embed_assets: TARGET and DIR are required")
  endif()
  if(NOT TARGET quorvane_embed_assets_tool)
    message(FATAL_ERROR "quorvane_embed_assets: add apps/desktop/native/src/assets first (it builds the tool)")
  endif()

  set(out "${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}_table.cpp")
  set(dep "${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}_table.d")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND quorvane_embed_assets_tool "${E_DIR}" "${out}" "${dep}"
    DEPENDS quorvane_embed_assets_tool ${E_DEPENDS}
    DEPFILE "${dep}"
    COMMENT "Embedding the page in ${E_TARGET}"
    VERBATIM)

  add_library(${E_TARGET} STATIC "${QUORVANE_ASSETS_SOURCE_DIR}/assets.cpp" "${out}")
  target_include_directories(${E_TARGET} PUBLIC "${QUORVANE_ASSETS_SOURCE_DIR}/..")
  target_link_libraries(${E_TARGET} PRIVATE PkgConfig::QUORVANE_BROTLIDEC)
  quorvane_warnings(${E_TARGET})
endfunction()
