// The device-key item against a real Secret Service (gnome-keyring in the
// test session's private bus), and the failure when no service is reachable.

#include "platform/credentials.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string_view>
#include <filesystem>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

extern char** environ;

namespace fs = std::filesystem;
namespace credentials = quorvane::platform::credentials;

namespace {

// Set only in the environment of the child process that the last test starts; without it the test
// meant for that child skips itself.
constexpr const char* k_child_env = "QUORVANE_CREDENTIALS_NO_SERVICE";

// Asks the bus daemon whether the Secret Service name has an owner, which does not start the
// service. No bus, a failed call and an unowned name all give false.
bool secret_service_running() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, &error);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  g_object_unref(bus);
  return owned;
}

// Round trips need the unlocked keyring of a throwaway test session (set up by
// the quorvane_keyring test fixture); a developer's own keyring item is never touched.
class Credentials : public testing::Test {
 protected:
  // Outside a throwaway session the tests skip, but inside one a missing service is a failure, so
  // a broken fixture does not pass unnoticed. A HOME of /tmp/x is accepted; /home/x is not.
  void SetUp() override {
    const char* home = std::getenv("HOME");
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || !home || !std::string_view(home).starts_with("/tmp/")) {
      GTEST_SKIP() << "needs a throwaway test session (private bus, HOME under /tmp)";
    }
    ASSERT_TRUE(secret_service_running()) << "no Secret Service: run under the quorvane_keyring fixture";
  }
};

}  // namespace

TEST_F(Credentials, StoreReadReplaceAndRemoveTheDeviceKey) {
  // Clears what an earlier run may have left; removing a missing item also succeeds.
  ASSERT_TRUE(credentials::remove().has_value());

  const std::vector<std::string> secrets{"qv_dev_1f2e3d", "a key with spaces, ünïcode and \"quotes\"",
                                         std::string(4096, 'k')};
  for (const std::string& secret : secrets) {
    SCOPED_TRACE(secret.substr(0, 20));
    const auto stored = credentials::store(secret);
    ASSERT_TRUE(stored.has_value()) << stored.error().message;
    const auto got = credentials::read();
    ASSERT_TRUE(got.has_value()) << got.error().message;
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, secret);  // the second store replaced the first
  }

  ASSERT_TRUE(credentials::remove().has_value());
  const auto after = credentials::read();
  ASSERT_TRUE(after.has_value()) << after.error().message;
  // A removed key reads as a success with no value, not as an error.
  EXPECT_FALSE(after->has_value());
}

TEST_F(Credentials, MissingItemReadsAsNothingAndRemovesCleanly) {
  ASSERT_TRUE(credentials::remove().has_value());
  const auto got = credentials::read();
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_FALSE(got->has_value());
  const auto removed = credentials::remove();
  EXPECT_TRUE(removed.has_value()) << removed.error().message;
}

// Runs in a child process whose session bus address names a dead socket.
TEST(CredentialsWithoutService, EveryCallFails) {
  if (!std::getenv(k_child_env)) GTEST_SKIP() << "runs only inside NoSecretServiceIsAnError";
  const auto stored = credentials::store("must-not-land-anywhere");
  ASSERT_FALSE(stored.has_value());
  // The messages checked here are built by storage_error in credentials.cpp, so a change of
  // wording there has to be made here too.
  EXPECT_NE(stored.error().message.find("Secure credential storage is unavailable"), std::string::npos)
      << stored.error().message;
  const auto got = credentials::read();
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().message.find("unavailable (read)"), std::string::npos) << got.error().message;
  const auto removed = credentials::remove();
  ASSERT_FALSE(removed.has_value());
  EXPECT_NE(removed.error().message.find("unavailable (delete)"), std::string::npos) << removed.error().message;
}

// Runs this same binary again with an environment in which no session bus can be reached. A
// separate process is needed because GIO shares one session bus connection per process, so
// changing the address here could come too late.
TEST(CredentialsNoService, NoSecretServiceIsAnErrorAndNothingIsWritten) {
  // The process id keeps concurrent runs out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("quorvane-nosecret-" + std::to_string(::getpid()));
  fs::create_directories(dir / "home");
  // Nothing ever listens on this path, so connecting to the bus fails.
  const std::string bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "dead-bus").string();
  const std::string home = "HOME=" + (dir / "home").string();
  const std::string data = "XDG_DATA_HOME=" + (dir / "home" / "data").string();
  const std::string config = "XDG_CONFIG_HOME=" + (dir / "home" / "config").string();
  const std::string child = std::string(k_child_env) + "=1";
  std::vector<std::string> env{bus, home, data, config, child};
  for (char** e = environ; *e; ++e) {
    const std::string_view kv(*e);
    // Drops the inherited values of the variables set above, so that the child sees one value for
    // each. DISPLAY is dropped without a replacement.
    if (kv.starts_with("DBUS_SESSION_BUS_ADDRESS=") || kv.starts_with("HOME=") || kv.starts_with("XDG_DATA_HOME=") ||
        kv.starts_with("XDG_CONFIG_HOME=") || kv.starts_with("DISPLAY=")) {
      continue;
    }
    env.emplace_back(kv);
  }
  std::vector<char*> envp;
  // The pointers refer to the strings inside env, so they are taken only once env is complete: a
  // later push_back could move the strings and leave the pointers dangling.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=CredentialsWithoutService.EveryCallFails";
  // argv needs writable char pointers, which is why self and filter are non-const locals.
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns an error number directly, and 0 means the child was started.
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit status, so WIFEXITED is checked first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  // Nothing of the secret may have gone to a file instead.
  std::vector<std::string> written;
  // The home directory was created empty, and the data and config paths lie inside it, so even an
  // empty subdirectory counts as something written.
  for (const auto& item : fs::recursive_directory_iterator(dir / "home")) written.push_back(item.path().string());
  // gtest evaluates the streamed text only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(written.empty()) << written.front();
  fs::remove_all(dir);
}
