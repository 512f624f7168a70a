#pragma once
// The fixture of the real-app tests that go through the send dialog: the
// fake web service with three galleries, sign-in through the stand-in
// browser, a shoot of five JPEG files opened through the folder dialog, and
// the page's toasts, counts and Send button as the photographer reads them.
// Its tests use the test keyring (see README.md).

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "fake_service.h"

namespace quorvane::e2e {

namespace fs = std::filesystem;

inline constexpr char kDialog[] = "[role=dialog][aria-label='Send keepers']";

class SendE2E : public AppTest {
 protected:
  void SetUp() override {
    if (!in_test_session()) GTEST_SKIP() << "needs a throwaway test session (private bus, HOME under /tmp)";
    quorvane_test::register_follow_browser(m_xdg.path().string(), QUORVANE_FAKE_SERVICE);
    m_service.set_galleries({{"g1", "Delvaro - Wedding"}, {"g2", "Baby shower"}, {"g3", "Harbour portraits"}});
  }

  void TearDown() override {
    if (m_session) (void)m_session->invoke("credentials.delete", json::object());
    AppTest::TearDown();
  }

  /// A shoot of five JPEG files, in the order the workspace lists them.
  static void make_shoot(const fs::path& shoot) {
    fs::create_directories(shoot);
    const std::pair<const char*, const char*> files[] = {
        {"jpeg/burst/burst-1.jpg", "IMG_0001.jpg"},         {"jpeg/burst/burst-4.jpg", "IMG_0002.jpg"},
        {"jpeg/exposure/normal.jpg", "IMG_0003.jpg"},       {"jpeg/sharpness/blurred.jpg", "IMG_0004.jpg"},
        {"jpeg/faces/astronaut-eyes-open.jpg", "IMG_0005.jpg"},
    };
    for (const auto& [from, to] : files) fs::copy_file(quorvane_test::shared_fixture(from), shoot / to);
  }

  void click(const std::string& css, std::chrono::milliseconds timeout = 30s) {
    auto element = m_session->wait_for(css, timeout);
    ASSERT_TRUE(element) << element.error().message;
    auto clicked = m_session->click(*element);
    ASSERT_TRUE(clicked) << clicked.error().message;
  }

  void click_text(const std::string& text, const std::string& within, std::chrono::milliseconds timeout = 30s) {
    auto element = m_session->wait_for_text(text, timeout, within);
    ASSERT_TRUE(element) << element.error().message;
    auto clicked = m_session->click(*element);
    ASSERT_TRUE(clicked) << clicked.error().message;
  }

  /// Every toast on show, as [title, description].
  json toasts() {
    return run("return [...document.querySelectorAll('.toast:not(.is-leaving)')].map(t => "
               "[t.querySelector('.toast-title')?.textContent ?? '', t.querySelector('.toast-desc')?.textContent ?? '']);");
  }

  ::testing::AssertionResult toast_shows(const std::string& title, std::chrono::milliseconds timeout) {
    auto shown = m_session->wait_for_text(title, timeout, ".toaster");
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << shown.error().message << "; toasts: " << toasts().dump();
  }

  /// The file names the library pane marks as kept, in list order.
  json kept_names() {
    return run("return [...document.querySelectorAll('.pane-row.is-file')]"
               ".filter(r => r.querySelector('.vdot.keep')).map(r => r.querySelector('.pane-file').textContent);");
  }

  /// Kept and rejected, as the open folder's row of the library pane counts them.
  json counts() {
    return run("const s = document.querySelector('.pane-stats');"
               "return s ? [+s.querySelector('.keep').textContent, +s.querySelector('.reject').textContent] : null;");
  }

  /// The toolbar's Send button as its label reads now, and whether it takes a press (busy while sending).
  json send_button() {
    return run("const b = document.querySelector(arguments[0]);"
               "return b ? [b.getAttribute('aria-label'), !b.disabled && b.getAttribute('aria-disabled') !== 'true'] : null;",
               json::array({within_shown(".toolbar-end button[aria-label^=Send]")}));
  }

  void sign_in_from_toolbar() {
    click_text("Sign in", within_shown(".toolbar-end"), 30s);
    ASSERT_TRUE(toast_shows("Signed in to Quorvane", 30s));
  }

  /// Opens the shoot through the folder dialog and waits for its first photo.
  void open_shoot(const fs::path& shoot) {
    ASSERT_EQ(invoke("test.dialog_answer", {{"path", shoot.string()}}), json::array({"ok", nullptr}));
    click_text("Choose a folder", kShown, 30s);
    auto shown = m_session->wait_for(".viewer img.main.is-current", 30s);
    ASSERT_TRUE(shown) << shown.error().message;
  }

  /// Signed in from the toolbar, the shoot open and its first photo kept: Send has one keeper to send.
  void ready_to_send() {
    const fs::path shoot = m_scratch.path() / "Delvaro wedding";
    make_shoot(shoot);
    open({"--test-service-url=" + m_service.base_url()});
    finish_tour();
    ASSERT_NO_FATAL_FAILURE(sign_in_from_toolbar());
    ASSERT_NO_FATAL_FAILURE(open_shoot(shoot));
    ASSERT_TRUE(m_session->type("2"));
    auto send = m_session->wait_for(within_shown(".toolbar-end button[aria-label='Send 1 keeper']"), 30s);
    ASSERT_TRUE(send) << send.error().message;
  }

  /// A screenshot named `name` with the other test results; the last frame painted, so the page paints first.
  void shot(const std::string& name) {
    run_async("const done = arguments[arguments.length - 1];"
              "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));");
    auto saved = m_session->screenshot(fs::path(QUORVANE_TEST_RESULTS_DIR) / "e2e" / (name + ".png"));
    EXPECT_TRUE(saved) << saved.error().message;
  }

  quorvane_test::TempDir m_xdg;
  quorvane_test::TempDir m_scratch;
  quorvane_test::FakeService m_service;
};

}  // namespace quorvane::e2e
