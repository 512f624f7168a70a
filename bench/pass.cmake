# The suggestion pass over a generated 1,000-photo folder: photos per second
# on all cores and on 2 threads, time per stage, peak resident memory.
if(TARGET quorvane_engine_test_support)
  add_executable(pass_bench ${CMAKE_CURRENT_LIST_DIR}/pass_bench.cpp)
  target_link_libraries(pass_bench PRIVATE quorvane_cull_engine quorvane_engine_test_support)
  target_compile_definitions(pass_bench PRIVATE QUORVANE_SHARED_DIR="${QUORVANE_SHARED_DIR}")
  quorvane_warnings(pass_bench)
endif()
