# Upload throughput against the command-line curl, and a card copy of 500
# photos into a watched folder. Needs the fake service executable (test build).
if(TARGET quorvane_fake_service_bin)
  add_executable(upload_bench upload_bench.cpp)
  target_link_libraries(upload_bench PRIVATE quorvane_lib)
  target_compile_definitions(upload_bench PRIVATE
    QUORVANE_FAKE_SERVICE="$<TARGET_FILE:quorvane_fake_service_bin>")
  add_dependencies(upload_bench quorvane_fake_service_bin)
  quorvane_warnings(upload_bench)
endif()
