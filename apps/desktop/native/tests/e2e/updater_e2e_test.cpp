// An update from the page, end to end: the app reads a local HTTPS feed (a
// throwaway CA that only test builds may trust, given on the command line),
// refuses a package that does not match its signature, installs a signed one
// over a copy of itself and restarts into it.
//
// What this proves: the page's calls reach the updater; the feed, TLS and
// signature checks hold; the install replaces the program file atomically;
// relaunch starts the file now installed and tells it to wait for the old
// process, which ends. The "new version" is the same program with a marker
// appended (a program file runs unchanged with trailing bytes), so it does not
// prove that a different build would start; that takes a second build.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "app_fixture.h"
#include "platform/common/updater_test_feed.h"
#include "platform/common/updater_test_keys.h"

namespace quorvane::e2e {
namespace {

namespace fs = std::filesystem;
using platform::test::KeyPair;
using platform::test::read_text;
using platform::test::write_text;

class UpdateFromThePage : public AppTest {
 protected:
  static void SetUpTestSuite() {
    s_dir = fs::temp_directory_path() / ("quorvane-update-e2e-" + std::to_string(::getpid()));
    fs::create_directories(s_dir / "installed");
    ASSERT_NO_FATAL_FAILURE(s_feed.emplace().start(s_dir));
    s_key = platform::test::make_key_pair(s_dir, "release");
  }

  static void TearDownTestSuite() {
    s_feed.reset();
    fs::remove_all(s_dir);
  }

  static void serve(const std::string& path, std::string body) { s_feed->serve(path, std::move(body)); }

  static std::vector<std::string> app_flags() {
    return {"--test-update-host=" + s_feed->host(), "--test-update-ca=" + s_feed->ca_path().string(),
            "--test-update-pubkey=" + s_key.setting};
  }

  static inline fs::path s_dir;
  static inline KeyPair s_key;
  static inline std::optional<platform::test::TestFeedServer> s_feed;
};

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(UpdateFromThePage, ASignedNewerVersionInstallsAndTheAppRestartsIntoIt) {
  // The installed program: a copy of the built app in a folder of its own,
  // with whatever libraries it loads from beside itself.
  const fs::path built = QUORVANE_APP_BINARY;
  const fs::path installed = fs::canonical(s_dir / "installed") / "quorvane";
  fs::copy_file(built, installed, fs::copy_options::overwrite_existing);
  fs::permissions(installed, fs::perms(0755));
  for (const auto& entry : fs::directory_iterator(built.parent_path())) {
    if (entry.path().filename().string().find(".so") != std::string::npos) {
      fs::create_symlink(entry.path(), installed.parent_path() / entry.path().filename());
    }
  }
  const std::string original = read_text(installed);
  const std::string package = original + "\n# quorvane update 9.9.9\n";
  write_text(s_dir / "package", package);
  const std::string signature = platform::test::sign(s_key, s_dir / "package", "version:9.9.9");
  const std::string package_url = "https://" + s_feed->host() + "/files/quorvane-9.9.9";
  const nlohmann::json feed = {
      {"version", "9.9.9"},
      {"date", "2026-12-01T10:00:00Z"},
      {"notes", "Sharper previews."},
      {"platforms", {{"linux-x86_64", {{"url", package_url}, {"signature", signature}}}}}};
  serve("/uploader/latest.json", feed.dump());

  open(app_flags(), installed.string());

  EXPECT_EQ(invoke("updater.download_and_install"),
            json::array({"err", "no update is on offer: check for updates first"}));
  EXPECT_EQ(invoke("updater.check"), json::array({"ok",
                                                  {{"version", "9.9.9"},
                                                   {"currentVersion", "0.2.0"},
                                                   {"date", "2026-12-01T10:00:00Z"},
                                                   {"body", "Sharper previews."}}}));

  // A package altered on the way is refused before anything is written.
  std::string altered = package;
  altered[altered.size() / 2] ^= 0x01;
  serve("/files/quorvane-9.9.9", altered);
  const ino_t before = inode_of(installed);
  const json refused = invoke("updater.download_and_install");
  ASSERT_EQ(refused[0], "err") << refused;
  EXPECT_NE(refused[1].get<std::string>().find("does not match"), std::string::npos) << refused[1];
  EXPECT_EQ(inode_of(installed), before);
  EXPECT_EQ(read_text(installed), original);

  serve("/files/quorvane-9.9.9", package);
  EXPECT_EQ(invoke("updater.download_and_install"), json::array({"ok", nullptr}));
  EXPECT_NE(inode_of(installed), before) << "replaced by a rename, not written in place";
  EXPECT_EQ(read_text(installed), package);
  EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all, fs::perms(0755));

  // Relaunch: the installed file starts, waiting for this process, which ends.
  const std::vector<pid_t> old = processes_of(installed.string());
  ASSERT_EQ(old.size(), 1u);
  (void)m_session->run("window.quorvane.invoke('process.relaunch');");
  std::vector<pid_t> now;
  for (int i = 0; i < 200; ++i) {
    now = processes_of(installed.string());
    if (now.size() == 1 && now.front() != old.front()) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(now.size(), 1u) << "the old process did not end, or no new one started";
  const pid_t relaunched = now.front();
  EXPECT_NE(relaunched, old.front());
  EXPECT_EQ(command_line(relaunched),
            (std::vector<std::string>{installed.string(), "--wait-for-pid=" + std::to_string(old.front())}));
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(relaunched) + "/exe"), installed)
      << "runs the file installed by the update";
  ::kill(relaunched, SIGTERM);
  for (int i = 0; i < 100 && !processes_of(installed.string()).empty(); ++i) std::this_thread::sleep_for(50ms);
}

}  // namespace
}  // namespace quorvane::e2e
