# Platform components with OS-neutral headers here: page permissions, the device-key
# store, the self-updater and relaunch, and the components the page calls (folder
# dialog, updater, process, credentials) with drag and drop. Included from this
# folder's CMakeLists.
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)
pkg_check_modules(QUORVANE_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

target_sources(quorvane_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/common/permissions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/minisign.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/updater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/updater_fetch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/drop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/components.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/drop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/quit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/credentials.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/relaunch.cpp)
target_link_libraries(quorvane_platform
  PUBLIC PkgConfig::QUORVANE_LIBSECRET
  PRIVATE OpenSSL::Crypto CURL::libcurl nlohmann_json::nlohmann_json)
target_compile_definitions(quorvane_platform PRIVATE
  QUORVANE_IDENTIFIER="${QUORVANE_IDENTIFIER}"
  QUORVANE_VERSION="${QUORVANE_VERSION}"
  QUORVANE_UPDATE_HOST="${QUORVANE_UPDATE_HOST}"
  QUORVANE_UPDATE_PUBKEY="${QUORVANE_UPDATE_PUBKEY}")
if(QUORVANE_BUILD_TESTS)
  find_package(Threads REQUIRED)
  pkg_check_modules(QUORVANE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  quorvane_test(quorvane_permissions_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/common/permissions_test.cpp
    LIBS quorvane_platform)
  quorvane_test(quorvane_platform_common_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/common/drop_test.cpp ${CMAKE_CURRENT_LIST_DIR}/common/worker_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/common/core_test.cpp
    LIBS quorvane_platform)
  # Tests that use the Secret Service require the fixture quorvane_keyring
  # (FIXTURES_REQUIRED) and take the lock of the same name: they share one item.
  add_test(NAME quorvane_keyring_setup COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/linux/credentials_test_keyring.sh)
  set_tests_properties(quorvane_keyring_setup PROPERTIES FIXTURES_SETUP quorvane_keyring LABELS keyring)
  quorvane_test(quorvane_credentials_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/linux/credentials_test.cpp
    LIBS quorvane_platform LABELS keyring
    PROPERTIES TIMEOUT 120 RESOURCE_LOCK quorvane_keyring FIXTURES_REQUIRED quorvane_keyring)
  quorvane_test(quorvane_updater_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/common/version_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/common/minisign_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/common/updater_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/linux/install_test.cpp
    LIBS quorvane_platform OpenSSL::Crypto OpenSSL::SSL PkgConfig::QUORVANE_HTTPLIB Threads::Threads
    LABELS updater PROPERTIES TIMEOUT 120)
endif()
