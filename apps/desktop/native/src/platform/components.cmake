# Platform pieces with OS-neutral headers here: page permissions, the device-key
# store, the self-updater and relaunch. Included from this folder's CMakeLists.
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(QUORVANE_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

target_include_directories(quorvane_platform PUBLIC ${PROJECT_SOURCE_DIR}/apps/desktop/engine/include)
target_sources(quorvane_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/common/permissions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/credentials.cpp)
target_link_libraries(quorvane_platform PUBLIC PkgConfig::QUORVANE_LIBSECRET OpenSSL::Crypto OpenSSL::SSL CURL::libcurl)
target_compile_definitions(quorvane_platform PRIVATE QUORVANE_IDENTIFIER="${QUORVANE_IDENTIFIER}")

if(QUORVANE_BUILD_TESTS)
  quorvane_test(quorvane_permissions_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/common/permissions_test.cpp
    LIBS quorvane_platform)
  quorvane_test(quorvane_credentials_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/linux/credentials_test.cpp
    LIBS quorvane_platform LABELS keyring PROPERTIES TIMEOUT 120 RESOURCE_LOCK quorvane_keyring)
endif()
