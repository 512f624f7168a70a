# quorvane_embed_assets(TARGET <lib> DIR <page dir> [DEPENDS <target>…])
#
# Makes the static library <lib>: the asset reader (apps/desktop/native/src/assets)
# over a table generated from every file under <page dir>. The table step runs
# on every build after the DEPENDS targets (the page build may rewrite its
# folder within the same build, too late for file time stamps); it is cheap when
# nothing changed and rewrites the table only when a file did.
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
  add_custom_target(${E_TARGET}_table
    COMMAND quorvane_embed_assets_tool "${E_DIR}" "${out}"
    BYPRODUCTS "${out}"
    DEPENDS quorvane_embed_assets_tool ${E_DEPENDS}
    COMMENT "Embedding ${E_DIR} in ${E_TARGET}"
    VERBATIM)

  add_library(${E_TARGET} STATIC "${QUORVANE_ASSETS_SOURCE_DIR}/assets.cpp" "${out}")
  add_dependencies(${E_TARGET} ${E_TARGET}_table)
  target_include_directories(${E_TARGET} PUBLIC "${QUORVANE_ASSETS_SOURCE_DIR}/..")
  # The engine's header-only text helpers (quorvane_cull_engine/ascii.h); nothing is linked.
  target_include_directories(${E_TARGET} PRIVATE "$<TARGET_PROPERTY:quorvane_cull_engine,INTERFACE_INCLUDE_DIRECTORIES>")
  target_link_libraries(${E_TARGET} PRIVATE PkgConfig::QUORVANE_BROTLIDEC)
  quorvane_warnings(${E_TARGET})
endfunction()
