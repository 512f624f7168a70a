#pragma once
// The self-updater: reads the update feed ("https://" + host +
// "/uploader/latest.json"), offers a version newer than the running one,
// downloads the package the feed names for this platform, verifies its
// minisign signature against the public key built into the program, and only
// then replaces the installed program. HTTPS only, redirects included.
//
// check and download_and_install block on the network: run them on the
// blocking pool. Failures come back as one sentence fragment the page shows
// under its own title ("Update didn't complete").

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quorvane_cull_engine/result.h>

namespace quorvane::platform::updater {

struct UpdaterSettings {
  std::string host;             // the feed's host (optionally ":port")
  std::string public_key;       // base64 of the minisign public key file
  std::string current_version;  // the running program's version
  std::string platform;         // the feed's key for this build, e.g. "linux-x86_64"
  std::filesystem::path target; // the installed program that an update replaces
  // An extra CA bundle to trust instead of the system's. Honoured only by test
  // builds (QUORVANE_TEST_BUILD); release builds ignore it.
  std::filesystem::path test_ca_file;
};

struct UpdateInfo {
  std::string version;          // the offered version
  std::string current_version;  // the running version
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::string url;              // the package for this platform
  std::string signature;        // its minisign signature file, as text
};

/// The settings of this build: feed host and key from the build, the running
/// version, this platform, and the program recorded by record_installed_program.
UpdaterSettings settings_for_this_build();

/// The offer in a feed document: nothing when the feed's version is not newer
/// than the running one or names no package for this platform.
Result<std::optional<UpdateInfo>> read_feed(std::string_view json, const UpdaterSettings& settings);

/// Fetches and reads the feed.
Result<std::optional<UpdateInfo>> check(const UpdaterSettings& settings);

/// Downloads, verifies and installs `update`. On failure the installed program
/// is left as it was.
Result<void> download_and_install(const UpdaterSettings& settings, const UpdateInfo& update);

// ---- OS backend -------------------------------------------------------------

/// The feed's platform key of this build ("linux-x86_64").
std::string_view platform_key();

/// Remembers the running program's path. Call first thing in main: once an
/// update has replaced the file, the running image's own link names a deleted file.
void record_installed_program();

/// The path recorded by record_installed_program (empty before).
std::filesystem::path installed_program();

/// Whether `target` is an installed program that this process may replace
/// (a regular file in a folder it can write to); checked before downloading.
Result<void> can_install(const std::filesystem::path& target);

/// Replaces `target` with `verified` atomically: a temporary file in the same
/// folder, flushed to disk, renamed over the old one. On failure the old
/// program is untouched and no temporary file is left.
Result<void> install(std::span<const uint8_t> verified, const std::filesystem::path& target);

/// Starts `program` as a new process that first waits for this one to end;
/// the caller exits afterwards (after letting the page save its state).
Result<void> relaunch(const std::filesystem::path& program);

/// The running process's own command line, argv[0] first.
std::vector<std::string> process_arguments();

/// In the relaunched process: when the arguments carry "--wait-for-pid=N",
/// waits (at most `limit_ms`) for process N to end. Call before opening the
/// web view's data store.
void wait_for_previous_instance(int argc, char** argv, int limit_ms = 10'000);

}  // namespace quorvane::platform::updater
