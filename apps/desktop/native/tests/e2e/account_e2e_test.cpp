// The account, auto-upload and sending journeys in the real app, driven
// through the page's own screens and code against the fake web service: the
// browser sign-in goes through the stand-in browser, the device key through the
// test session's keyring.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "fake_service.h"

namespace quorvane::e2e {
namespace {

namespace fs = std::filesystem;
using quorvane_test::TempDir;


// The app URL of the page build's lazily loaded script `name` ("desktopSource").
std::string page_script(const std::string& name) {
  for (const auto& entry : fs::directory_iterator(fs::path(QUORVANE_WEB_DIST) / "assets")) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with(name + "-") && file.ends_with(".js")) return "app://localhost/assets/" + file;
  }
  return {};
}

fs::path fixture(const char* name) { return fs::path(QUORVANE_SHARED_DIR) / "fixtures/jpeg/burst" / name; }

class AccountApp : public AppTest {
 protected:
  void SetUp() override {
    if (!in_test_session()) GTEST_SKIP() << "needs a throwaway test session (private bus, HOME under /tmp)";
    quorvane_test::register_follow_browser(m_xdg.path().string(), QUORVANE_FAKE_SERVICE);
  }

  void TearDown() override {
    if (m_session) (void)m_session->invoke("credentials.delete", json::object());
    AppTest::TearDown();
  }

  std::string service_flag() const { return "--test-service-url=" + m_service.base_url(); }

  /// Starts the app on a device linked at an earlier run, its key in the
  /// keyring, so the page starts signed in.
  void open_signed_in() {
    open({service_flag()});
    ASSERT_EQ(invoke("credentials.store", {{"secret", m_service.device_key()}}), json::array({"ok", nullptr}));
    AppTest::TearDown();  // ends the app and keeps the key
    reopen({service_flag()});
    finish_tour();
    ASSERT_TRUE(m_session->wait_for(within_shown("button[aria-label=Account]"), 30s)) << "not signed in at start";
  }

  void click_text(const std::string& text, const std::string& within, std::chrono::milliseconds timeout = 30s) {
    auto element = m_session->wait_for_text(text, timeout, within);
    ASSERT_TRUE(element) << element.error().message;
    auto clicked = m_session->click(*element);
    ASSERT_TRUE(clicked) << clicked.error().message;
  }

  void click_css(const std::string& css) {
    auto element = m_session->wait_for(css);
    ASSERT_TRUE(element) << element.error().message;
    auto clicked = m_session->click(*element);
    ASSERT_TRUE(clicked) << clicked.error().message;
  }

  void sign_out_from_the_menu() {
    click_css(within_shown("button[aria-label=Account]"));
    click_text("Sign out", ".account-menu");
  }

  /// The shown view's upload log, one "status name" per row, newest first.
  json upload_rows() {
    return run(
        "return [...document.querySelectorAll(arguments[0])]"
        ".map(r => r.className.replace('upload-row ', '') + ' ' + r.textContent);",
        json::array({within_shown(".upload-row")}));
  }

  std::string local_storage_text() { return run("return JSON.stringify({...localStorage});").get<std::string>(); }

  TempDir m_xdg;
  quorvane_test::FakeService m_service;
};

TEST_F(AccountApp, SignsInThroughTheBrowserAndOut) {
  open({service_flag()});
  finish_tour();
  click_text("Sign in", within_shown(".toolbar-end"), 30s);

  // The stand-in browser follows the service's link page back to the app's loopback callback.
  ASSERT_TRUE(m_session->wait_for_text("Signed in to Quorvane", 30s, ".toaster"));
  EXPECT_TRUE(m_service.device_linked());
  EXPECT_EQ(invoke("credentials.read"), json::array({"ok", m_service.device_key()}));
  EXPECT_EQ(local_storage_text().find(m_service.device_key()), std::string::npos);

  // The menu names the device as the service knows it (the sign-in named it after the computer).
  const auto label = m_service.device_label();
  ASSERT_TRUE(label && !label->empty());
  click_css(within_shown("button[aria-label=Account]"));
  auto name = m_session->wait_for_text(*label, 30s, ".account-menu .account-name");
  EXPECT_TRUE(name) << name.error().message;

  click_text("Sign out", ".account-menu");
  ASSERT_TRUE(m_session->wait_for_text("Sign in", 30s, within_shown(".toolbar-end")));
  EXPECT_TRUE(eventually([&] { return !m_service.device_linked(); })) << "the device stays linked";
  EXPECT_EQ(invoke("credentials.read"), json::array({"ok", nullptr}));
}

TEST_F(AccountApp, WatchesAFolderAndStopsWhenTheUserSignsOut) {
  TempDir watched;
  open_signed_in();
  click_text("Auto-upload", within_shown(".mode-tabs"));
  ASSERT_TRUE(m_session->wait_for_text("Paused", 30s, within_shown(".status-pill")));

  ASSERT_EQ(invoke("test.dialog_answer", {{"path", watched.path().string()}}), json::array({"ok", nullptr}));
  click_css(within_shown(".u-row .btn-secondary"));
  ASSERT_TRUE(m_session->wait_for(within_shown(".u-path")));
  click_text("Start watching", within_shown(".u-actions"));
  ASSERT_TRUE(m_session->wait_for_text("Watching", 30s, within_shown(".status-pill")));
  ASSERT_TRUE(m_session->wait_for_text("Waiting for photos…", 30s, within_shown(".activity")));

  // Long enough a create call that the row is seen in its "start" state first.
  m_service.set_fault(quorvane_test::Endpoint::create, quorvane_test::Fault::stalled(1500ms));
  fs::copy_file(fixture("burst-1.jpg"), watched.path() / "card-1.jpg.part");
  fs::rename(watched.path() / "card-1.jpg.part", watched.path() / "card-1.jpg");
  auto started = m_session->wait_for(within_shown(".upload-row.start"), 30s);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(upload_rows(), json::array({"start card-1.jpg"}));

  fs::copy_file(fixture("burst-2.jpg"), watched.path() / "card-2.jpg");
  eventually([&] { return upload_rows() == json::array({"done card-2.jpg", "done card-1.jpg"}); });
  EXPECT_EQ(upload_rows(), json::array({"done card-2.jpg", "done card-1.jpg"}));
  EXPECT_TRUE(m_session->wait_for_text("2 sent", 30s, within_shown(".activity-counts")));
  EXPECT_EQ(m_service.files().size(), 2u);

  // Signing out stops the watcher: a photo that lands afterwards is never sent.
  sign_out_from_the_menu();
  ASSERT_TRUE(m_session->wait_for_text("Sign in with Quorvane", 30s, within_shown(".u-hero-cta")));
  const size_t creates = m_service.requests_to("/api/ingest/uploads/create").size();
  fs::copy_file(fixture("burst-3.jpg"), watched.path() / "card-3.jpg");
  std::this_thread::sleep_for(4s);  // the watcher's 1.5 s settling wait, the stalled create, and margin
  EXPECT_EQ(m_service.requests_to("/api/ingest/uploads/create").size(), creates);
  EXPECT_EQ(m_service.files().size(), 2u);
}

// Sent through the page's desktop source, the data source the workspace sends
// with: the gallery chosen first, then the keepers one by one, one of which can
// no longer be read.
TEST_F(AccountApp, SendsKeepersAndCountsTheOneThatFailed) {
  TempDir shoot;
  for (const char* name : {"burst-1.jpg", "burst-2.jpg", "burst-3.jpg"}) fs::copy_file(fixture(name), shoot.path() / name);
  m_service.set_galleries({{"g1", "Delvaro - Wedding"}, {"g2", "Baby shower"}});
  open_signed_in();
  ASSERT_EQ(invoke("cull_open_folder", {{"path", shoot.path().string()}})[0], "ok");
  fs::remove(shoot.path() / "burst-2.jpg");

  const std::string source = page_script("desktopSource");
  const std::string credentials = page_script("credentials");
  ASSERT_FALSE(source.empty() || credentials.empty()) << "page build in " << QUORVANE_WEB_DIST;
  const json sent = run_async(R"JS(
    const done = arguments[arguments.length - 1];
    const progress = [];
    Promise.all([import(arguments[0]), import(arguments[1])])
      .then(([{ DesktopSource }, { readSecret }]) =>
        new DesktopSource({ ensureKey: async () => (await readSecret()) ?? '', refresh: async () => {} })
          .sendKeepers(['0', '1', '2'], 'g2', (d, t) => progress.push([d, t])))
      .then(outcome => done(['ok', outcome, progress.at(-1)]), e => done(['err', String(e)]));
  )JS",
                              json::array({source, credentials}));
  EXPECT_EQ(sent, json::parse(R"(["ok", {"failures": 1, "total": 3}, [3, 3]])"));
  EXPECT_EQ(m_service.device_gallery(), "g2");
  ASSERT_EQ(m_service.files().size(), 2u);
  for (const auto& file : m_service.files()) EXPECT_NE(file.name, "burst-2.jpg");
}

}  // namespace
}  // namespace quorvane::e2e
