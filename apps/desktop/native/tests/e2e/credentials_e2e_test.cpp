// The device-key item from the page, against the test session's Secret
// Service (the quorvane_keyring fixture) and against no service at all.

#include <unistd.h>

#include <cstdlib>

#include "app_fixture.h"

namespace quorvane::e2e {
namespace {

// Both tests talk to the session's keyring through the real app, so the guard in SetUp runs before
// either of them can store or delete anything.
class CredentialsFromThePage : public AppTest {
 protected:
  void SetUp() override {
    // Skipping here keeps the test body from running, so no app starts; TearDown still runs and
    // only resets null pointers.
    if (!in_test_session()) GTEST_SKIP() << "needs a throwaway test session (private bus, HOME under /tmp)";
  }
};

TEST_F(CredentialsFromThePage, StoreReadReplaceAndDeleteTheDeviceKey) {
  open();
  const json none = json::array({"ok", nullptr});
  // The keyring outlives an app start, so a key left by an earlier run would spoil the empty read
  // below.
  EXPECT_EQ(invoke("credentials.delete"), none);
  EXPECT_EQ(invoke("credentials.read"), none);
  // Nothing is deleted between the two rounds, so the second read also proves that a store
  // replaces the old key. The second key carries a comma, quotes and non-ASCII letters through
  // JSON and the keyring.
  for (const std::string key : {"qv_dev_1f2e3d", "a second key, ünïcode \"quoted\""}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(invoke("credentials.store", {{"secret", key}}), none);
    EXPECT_EQ(invoke("credentials.read"), json::array({"ok", key}));
  }
  EXPECT_EQ(invoke("credentials.delete"), none);
  EXPECT_EQ(invoke("credentials.read"), none);
  EXPECT_EQ(invoke("credentials.delete"), none);  // nothing left to remove is no failure

  EXPECT_EQ(invoke("credentials.store", json::object()),
            json::array({"err", "credentials.store takes `secret` as text"}));
  EXPECT_EQ(invoke("credentials.store", {{"secret", 42}}),
            json::array({"err", "credentials.store takes `secret` as text"}));

  // Calls made together are answered in the order they were made.
  const json answers = run_async(R"JS(
    const done = arguments[arguments.length - 1];
    const q = window.quorvane;
    Promise.all([q.invoke('credentials.store', {secret: 'one'}), q.invoke('credentials.read'),
                 q.invoke('credentials.delete'), q.invoke('credentials.read')]).then(done, e => done(['err', e]));
  )JS");
  // Promise.all lists results in call order however they finish, so the values carry the proof:
  // "one" needs the store before the read, and the last null needs the delete before it.
  EXPECT_EQ(answers, json::array({nullptr, "one", nullptr, nullptr}));
}

TEST_F(CredentialsFromThePage, WithoutASecretServiceEveryCallFails) {
  const std::string dead_bus = "unix:path=/tmp/quorvane-no-bus-" + std::to_string(::getpid());
  // Only the app gets this bus address; the test process keeps its own.
  open({}, QUORVANE_APP_BINARY, {"DBUS_SESSION_BUS_ADDRESS=" + dead_bus});
  struct Case {
    const char* command;
    json args;
    const char* want;
  };
  const Case cases[] = {
      {"credentials.store", {{"secret", "must-not-land-anywhere"}}, "Secure credential storage is unavailable (store)"},
      {"credentials.read", json::object(), "Secure credential storage is unavailable (read)"},
      {"credentials.delete", json::object(), "Secure credential storage is unavailable (delete)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const json answer = invoke(c.command, c.args);
    // Stops here on an answer such as ["ok", null], whose null would make the get below throw.
    ASSERT_EQ(answer[0], "err") << answer;
    EXPECT_TRUE(answer[1].get<std::string>().starts_with(c.want)) << answer[1];
  }
}

}  // namespace
}  // namespace quorvane::e2e
