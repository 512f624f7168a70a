# The cull workspace in the real app: opening a folder of 3,000 RAW files, the
# next photo at rest, at a steady pace and at full speed, preview delivery,
# filmstrip scrolling and the page's memory, measured from the page.
# Drives the test build's app through WebKitWebDriver; run it under a display.
if(TARGET quorvane_webdriver)
  add_executable(workspace_bench ${CMAKE_CURRENT_LIST_DIR}/workspace_bench.cpp)
  quorvane_warnings(workspace_bench)
  target_link_libraries(workspace_bench PRIVATE quorvane_webdriver)
  target_compile_definitions(workspace_bench PRIVATE QUORVANE_APP_BINARY="$<TARGET_FILE:quorvane>"
    QUORVANE_SHARED_DIR="${QUORVANE_SHARED_DIR}")
  add_dependencies(workspace_bench quorvane)
endif()
