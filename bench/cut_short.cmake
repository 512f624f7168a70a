# A key held through a folder of 24 MP photos, two thirds of them cut short, in
# the real app: the presses and the app's CPU time against the same folder whole.
# Drives the test build's app through WebKitWebDriver; run it under a display.
if(TARGET quorvane_webdriver)
  add_executable(cut_short_bench ${CMAKE_CURRENT_LIST_DIR}/cut_short_bench.cpp)
  quorvane_warnings(cut_short_bench)
  target_link_libraries(cut_short_bench PRIVATE quorvane_webdriver)
  target_compile_definitions(cut_short_bench PRIVATE QUORVANE_APP_BINARY="$<TARGET_FILE:quorvane>"
    QUORVANE_SHARED_DIR="${QUORVANE_SHARED_DIR}")
  add_dependencies(cut_short_bench quorvane)
endif()
