// The real app reaching the fake web service through the page's own code: a
// test build started with --test-service-url hands that address to the page,
// whose desktop source takes the device key from the credential storage (the
// test session's keyring) and calls the native command with both.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "fake_service.h"

namespace quorvane::e2e {
namespace {

namespace fs = std::filesystem;

// Only a throwaway test session's keyring may be written.
bool in_test_session() {
  const char* home = std::getenv("HOME");
  return std::getenv("DBUS_SESSION_BUS_ADDRESS") && home && std::string_view(home).starts_with("/tmp/");
}

// The app URL of the page build's lazily loaded script `name` ("desktopSource").
std::string page_script(const std::string& name) {
  for (const auto& entry : fs::directory_iterator(fs::path(QUORVANE_WEB_DIST) / "assets")) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with(name + "-") && file.ends_with(".js")) return "app://localhost/assets/" + file;
  }
  return {};
}

class PageWithService : public AppTest {
 protected:
  void SetUp() override {
    if (!in_test_session()) GTEST_SKIP() << "needs a throwaway test session (private bus, HOME under /tmp)";
  }
  void TearDown() override {
    if (m_session) (void)m_session->invoke("credentials.delete", json::object());
    AppTest::TearDown();
  }

  quorvane_test::FakeService m_service;
};

TEST_F(PageWithService, TheDesktopSourceListsGalleriesFromTheFakeService) {
  m_service.set_galleries({{"g1", "Delvaro - Wedding"}, {"g7", "Baby shower"}});
  open({"--test-service-url=" + m_service.base_url()});
  EXPECT_EQ(run("return window.quorvane.serviceUrl;"), m_service.base_url());
  ASSERT_EQ(invoke("credentials.store", {{"secret", m_service.device_key()}}), json::array({"ok", nullptr}));

  const std::string source = page_script("desktopSource");
  const std::string credentials = page_script("credentials");
  ASSERT_FALSE(source.empty() || credentials.empty()) << "page build in " << QUORVANE_WEB_DIST;
  // The modules the page itself loaded (same URLs, so the same instances),
  // put together as the page's boot does.
  const json listed = run_async(R"JS(
    const done = arguments[arguments.length - 1];
    Promise.all([import(arguments[0]), import(arguments[1])])
      .then(([{ DesktopSource }, { readSecret }]) => new DesktopSource(async () => {
        const key = await readSecret();
        if (!key) throw 'Sign in to send photos.';
        return key;
      }).listGalleries())
      .then(galleries => done(['ok', galleries]), e => done(['err', String(e)]));
  )JS",
                                json::array({source, credentials}));
  EXPECT_EQ(listed, json::parse(R"(["ok", [{"id": "g1", "name": "Delvaro - Wedding"},
                                            {"id": "g7", "name": "Baby shower"}]])"));

  const auto requests = m_service.requests_to("/api/ingest/galleries");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + m_service.device_key());
}

TEST_F(PageWithService, WithoutTheFlagThePageKeepsItsBuiltInAddress) {
  open();
  EXPECT_EQ(run("return 'serviceUrl' in window.quorvane;"), false);
}

}  // namespace
}  // namespace quorvane::e2e
