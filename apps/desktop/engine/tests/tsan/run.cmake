# Configures, builds and runs the ThreadSanitizer stress test in BINARY_DIR.
# cmake -DSOURCE_DIR=… -DBINARY_DIR=… -DSHARED_DIR=… -DREPO_DIR=… -P run.cmake
foreach(step configure build)
  if(step STREQUAL configure)
    set(command ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
      -DQUORVANE_SHARED_DIR=${SHARED_DIR} -DQUORVANE_SOURCE_DIR=${REPO_DIR})
  else()
    set(command ${CMAKE_COMMAND} --build ${BINARY_DIR} -j4)
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ThreadSanitizer build (${step}) failed:\n${out}")
  endif()
endforeach()
set(ENV{TSAN_OPTIONS} "halt_on_error=1:second_deadlock_stack=1:suppressions=${SOURCE_DIR}/suppressions.txt")
execute_process(COMMAND ${BINARY_DIR}/preview_stress_tsan RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the stress test failed under ThreadSanitizer")
endif()
