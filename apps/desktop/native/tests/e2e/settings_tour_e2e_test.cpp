// The first-run tour and the colour theme in the real app, and what a relaunch
// on the same website-data folder keeps of them.

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace quorvane::e2e {
namespace {

const std::string kTour = "[role=dialog][aria-label=Welcome]";
const std::string kSettings = "[role=dialog][aria-label=Settings]";
// Written exactly as getComputedStyle() gives an opaque colour, spaces included, because the tests
// compare the strings as they are.
constexpr char kDarkBackground[] = "rgb(21, 21, 23)";
constexpr char kLightBackground[] = "rgb(245, 245, 247)";

// Works the tour and the settings dialog by key presses and clicks, and reads the outcome from the
// page: its computed background, its elements and its local storage. The relaunch tests call
// AppTest::TearDown() halfway to end the first run and then reopen(). The desktop's colour
// preference is state shared beyond one test, so it is put back after each.
class SettingsAndTour : public AppTest {
 protected:
  void TearDown() override {
    // The app is closed before the preference is restored, so it does not see that change. Being
    // in TearDown, the restoring also happens when an assertion ended the test early.
    AppTest::TearDown();
    set_desktop_color_scheme("default");
  }

  /// The desktop-wide light or dark preference, as the desktop's own appearance panel sets it.
  static void set_desktop_color_scheme(const std::string& scheme) {
    const std::string command = "gsettings set org.gnome.desktop.interface color-scheme " + scheme;
    // system() gives 0 when the shell ran gsettings and it succeeded, so a desktop without this
    // setting fails here and not in a later colour check.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  std::string background() { return run("return getComputedStyle(document.body).backgroundColor;").get<std::string>(); }

  /// Waits until the page's background is `want`; answers the last one seen.
  std::string wait_for_background(const std::string& want, std::chrono::milliseconds timeout = 30s) {
    // A desktop change reaches the page some time after gsettings returns, hence the polling. The
    // last colour is returned and not asserted here, so the caller's EXPECT_EQ prints what the
    // page really showed.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string seen = background();
    while (seen != want && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      seen = background();
    }
    return seen;
  }

  void choose_in_settings(const std::string& appearance) {
    ASSERT_TRUE(m_session->press({keys::kControl, ","}));
    auto option = m_session->wait_for_text(appearance, 30s, kSettings);
    ASSERT_TRUE(option) << option.error().message;
    auto clicked = m_session->click(*option);
    ASSERT_TRUE(clicked) << clicked.error().message;
    ASSERT_TRUE(m_session->press({keys::kEscape}));
    // The dialog has to be gone before the caller goes on, so that later keys and reads meet the
    // page itself.
    auto closed = m_session->wait_gone(kSettings);
    ASSERT_TRUE(closed) << closed.error().message;
  }
};

TEST_F(SettingsAndTour, TheTourShowsOnTheFirstLaunchOnly) {
  open();
  auto tour = m_session->wait_for(kTour, 30s);
  ASSERT_TRUE(tour) << tour.error().message;
  ASSERT_TRUE(wait_until_shown());
  EXPECT_EQ(run("return document.querySelectorAll('.mode-host').length;"), 0);

  // The trial keys, pressed in the real window.
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(m_session->wait_for_text("One key per frame", 30s, kTour));
  ASSERT_TRUE(m_session->type("1"));
  // Each key's mark is waited for before the next key is sent, so a 1 that did nothing cannot be
  // hidden by the 2 that follows.
  ASSERT_TRUE(m_session->wait_for(".ob-frame.is-reject"));
  ASSERT_TRUE(m_session->type("2"));
  ASSERT_TRUE(m_session->wait_for(".ob-frame.is-keep"));
  // Escape must not end the tour here: the text awaited after the two Enters is looked for inside
  // the same dialog.
  ASSERT_TRUE(m_session->press({keys::kEscape}));
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  auto start = m_session->wait_for_text("Start culling", 30s, kTour);
  ASSERT_TRUE(start) << start.error().message;
  // The flag is still unset on the last step and becomes "1" once Start is clicked, so a tour
  // broken off earlier is not recorded as done.
  EXPECT_EQ(run("return localStorage.getItem('quorvane.onboarded');"), nullptr);
  ASSERT_TRUE(m_session->click(*start));
  ASSERT_TRUE(m_session->wait_gone(kTour));
  EXPECT_EQ(run("return localStorage.getItem('quorvane.onboarded');"), "1");
  AppTest::TearDown();

  reopen();
  // Waiting for the main screen comes first, because a page that has drawn nothing yet has no tour
  // either and would pass the next check.
  ASSERT_TRUE(m_session->wait_for(".mode-host", 30s));
  EXPECT_EQ(run("return document.querySelector(arguments[0]) === null;", json::array({kTour})), true);
}

TEST_F(SettingsAndTour, AThemeChosenInSettingsAppliesAtOnceAndFromTheFirstFrameAfterARelaunch) {
  open();
  finish_tour();
  ASSERT_TRUE(wait_until_shown());
  EXPECT_EQ(background(), kLightBackground);
  choose_in_settings("Dark");
  // Read once without polling: the theme has to be in place by the time the dialog has closed.
  EXPECT_EQ(background(), kDarkBackground);
  AppTest::TearDown();

  reopen();
  // Read before anything of the page's own script has run: the document's first paint is dark already.
  EXPECT_EQ(run("return document.documentElement.getAttribute('data-theme');"), "dark");
  EXPECT_EQ(wait_for_background(kDarkBackground), kDarkBackground);
}

TEST_F(SettingsAndTour, SystemFollowsTheDesktopsDarkSetting) {
  set_desktop_color_scheme("prefer-dark");
  open();
  finish_tour();
  ASSERT_TRUE(wait_until_shown());
  EXPECT_EQ(background(), kLightBackground) << "the default theme is light, whatever the desktop";
  choose_in_settings("System");
  EXPECT_EQ(wait_for_background(kDarkBackground), kDarkBackground);

  // The page is dark already, so it goes to light and back; setting dark again on its own would
  // not show that a running app follows the desktop.
  set_desktop_color_scheme("prefer-light");
  EXPECT_EQ(wait_for_background(kLightBackground), kLightBackground);
  set_desktop_color_scheme("prefer-dark");
  EXPECT_EQ(wait_for_background(kDarkBackground), kDarkBackground);
}

}  // namespace
}  // namespace quorvane::e2e
