# The suggestion pass over generated 1,000-photo folders (RAW files with
# mid-size embedded previews, and JPEG files): photos per second on all cores
# and on 2 threads, time per stage on one thread, peak resident memory.
add_executable(pass_bench ${CMAKE_CURRENT_LIST_DIR}/pass_bench.cpp)
target_link_libraries(pass_bench PRIVATE quorvane_cull_engine)
target_compile_definitions(pass_bench PRIVATE QUORVANE_SHARED_DIR="${QUORVANE_SHARED_DIR}")
quorvane_warnings(pass_bench)
