# quorvane_warnings(target): the project's warning set on one target.
function(quorvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)
  if(QUORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# quorvane_test(name SOURCES… LIBS…): one GoogleTest executable, each TEST a CTest case.
function(quorvane_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  quorvane_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Shared test support: fixture paths and scratch folders ("support/fixtures.h").
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/apps/desktop/engine/tests)
  target_compile_definitions(${name} PRIVATE
    QUORVANE_SHARED_DIR="${QUORVANE_SHARED_DIR}"
    QUORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(properties ${T_PROPERTIES})
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(properties)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
