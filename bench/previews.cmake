# Scan and preview throughput against the goals, and JPEG thumbnails against vipsthumbnail.
find_package(TBB REQUIRED)
add_executable(preview_bench ${CMAKE_CURRENT_LIST_DIR}/preview_bench.cpp)
quorvane_warnings(preview_bench)
target_include_directories(preview_bench PRIVATE ${CMAKE_SOURCE_DIR}/apps/desktop/engine/tools)
target_compile_definitions(preview_bench PRIVATE QUORVANE_SHARED_DIR="${QUORVANE_SHARED_DIR}")
target_link_libraries(preview_bench PRIVATE quorvane_cull_engine TBB::tbb)
