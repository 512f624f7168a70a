// The real app reaching the fake web service through the page's own code: a
// test build started with --test-service-url hands that address to the page;
// at start the page's account store reads the device key from the credential
// storage (the test session's keyring) and asks the service for the device
// and its galleries, which the auto-upload view then offers.

#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "fake_service.h"

namespace quorvane::e2e {
namespace {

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

TEST_F(PageWithService, ALinkedDeviceShowsItsGalleriesFromTheService) {
  m_service.set_galleries({{"g1", "Delvaro - Wedding"}, {"g7", "Baby shower"}});
  m_service.set_device("Edit bay", "g7");
  const std::string flag = "--test-service-url=" + m_service.base_url();

  // The device was linked at an earlier run: its key is in the credential storage.
  open({flag});
  EXPECT_EQ(run("return window.quorvane.serviceUrl;"), m_service.base_url());
  ASSERT_EQ(invoke("credentials.store", {{"secret", m_service.device_key()}}), json::array({"ok", nullptr}));
  AppTest::TearDown();  // ends the app and keeps the key

  reopen({flag});
  finish_tour();
  auto tab = m_session->wait_for_text("Auto-upload", 30s, "[role=tablist]");
  ASSERT_TRUE(tab) << tab.error().message;
  ASSERT_TRUE(m_session->click(*tab));
  const std::string picker = "select[aria-label='Send photos to']";
  ASSERT_TRUE(m_session->wait_for(picker));
  json offered;
  eventually([&] {
    offered = run("const s = document.querySelector(arguments[0]);"
                  "return [s.value, [...s.options].filter(o => o.value).map(o => o.textContent)];",
                  json::array({picker}));
    return offered[0] != "";
  });
  EXPECT_EQ(offered, json::parse(R"(["g7", ["Delvaro - Wedding", "Baby shower"]])"));

  for (const char* path : {"/api/ingest/me", "/api/ingest/galleries"}) {
    SCOPED_TRACE(path);
    const auto requests = m_service.requests_to(path);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().header("Authorization"), "Bearer " + m_service.device_key());
  }
}

TEST_F(PageWithService, WithoutTheFlagThePageKeepsItsBuiltInAddress) {
  open();
  EXPECT_EQ(run("return 'serviceUrl' in window.quorvane;"), false);
}

}  // namespace
}  // namespace quorvane::e2e
