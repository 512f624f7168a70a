# Checks the one form of the test-build switch: the top-level CMakeLists.txt
# defines QUORVANE_TEST_BUILD for every target, as 1 in test builds and 0
# otherwise, and code tests it with `#if`. `#ifdef`, `#ifndef` and `defined()`
# are true for the 0 of a release build too, and would compile test seams into
# it; a target that defines the switch itself could differ from the rest.
#
# cmake -DROOT=<source dir> -P CheckTestSwitch.cmake (a CTest); fails listing
# every offending line.
if(NOT ROOT)
  message(FATAL_ERROR "pass -DROOT=<source dir>")
endif()

set(switch "QUORVANE_TEST_BUILD")
set(problems "")

set(code_dirs apps/desktop/native apps/desktop/engine bench)
set(code_globs "")
foreach(dir IN LISTS code_dirs)
  foreach(ext h hpp cpp cc c mm)
    list(APPEND code_globs "${ROOT}/${dir}/*.${ext}")
  endforeach()
endforeach()
file(GLOB_RECURSE code_files ${code_globs})
foreach(path IN LISTS code_files)
  file(STRINGS "${path}" lines REGEX "${switch}")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*(ifdef|ifndef|elifdef|elifndef)[ \t]+${switch}" OR line MATCHES "defined[ \t(]*${switch}")
      file(RELATIVE_PATH shown "${ROOT}" "${path}")
      string(APPEND problems "\n  ${shown}: ${line}  (test it with #if)")
    endif()
  endforeach()
endforeach()

set(build_globs "")
foreach(dir IN LISTS code_dirs)
  list(APPEND build_globs "${ROOT}/${dir}/CMakeLists.txt" "${ROOT}/${dir}/*.cmake")
endforeach()
file(GLOB_RECURSE build_files ${build_globs})
foreach(path IN LISTS build_files)
  file(STRINGS "${path}" lines REGEX "${switch}=")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH shown "${ROOT}" "${path}")
    string(APPEND problems "\n  ${shown}: ${line}  (only the top-level CMakeLists.txt defines it)")
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "The test-build switch in a form a release build would take:${problems}")
endif()
