# Preview serving: the `preview` scheme's responder timed from request to
# answer, for prefetched and on-demand display previews and thumbnails.
add_executable(scheme_bench ${CMAKE_CURRENT_LIST_DIR}/scheme_bench.cpp)
target_link_libraries(scheme_bench PRIVATE quorvane_lib)
target_compile_definitions(scheme_bench PRIVATE QUORVANE_SHARED_DIR="${QUORVANE_SHARED_DIR}")
quorvane_warnings(scheme_bench)
