// The real app by keyboard alone, signed in to the fake web service: Enter in
// the tour presses the focused button, and after each action that takes away
// the control holding the focus (a sign-in, a rename, a sign-out, the pane
// hidden, a folder opened, compare left, a toast closed…) the focus rests on
// the control where the work goes on, with its ring, never on the page body; a
// mode switch, which takes its control away with its screen, leaves it on the
// main part of the screen shown. Each table row is keys pressed and the
// control then focused.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keyboard_fixture.h"

namespace quorvane::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kSettings = "[role=dialog][aria-label=Settings]";
const std::string kMenu = "[role=menu][aria-label=Account]";
// Nothing listens there: an update check fails at once.
const std::string kNoUpdates = "--test-update-host=127.0.0.1:1";

class Keyboard : public KeyboardE2E {
 protected:
  /// Tab until the focus is inside the first match of `css`, at most 60 presses; answers where it was before.
  std::string tab_into(const std::string& css) {
    std::string before;
    for (int i = 0; i < 60; ++i) {
      if (run("return !!document.querySelector(arguments[0])?.contains(document.activeElement);", json::array({css})) == true) {
        return before;
      }
      before = focus();
      EXPECT_TRUE(m_session->press({keys::kTab}));
    }
    ADD_FAILURE() << "Tab never reached " << css;
    return before;
  }

  /// Where the focused control's focus ring runs out of sight inside `frame` (or under `cover`, a sticky header over
  /// the rest of it); empty when it shows whole. The ring is the control's outline, or that of the element beside it
  /// that draws it for a control unseen (a radio covering its option).
  std::string ring_fault(const std::string& frame, const std::string& cover = "") {
    const json fault = run(R"JS(
      const [frame, cover] = arguments;
      const focused = document.activeElement;
      const box = document.querySelector(frame);
      if (!focused || !box?.contains(focused)) return 'the focus is not in ' + frame;
      const drawer = [focused, focused.nextElementSibling].find((el) => el && getComputedStyle(el).outlineStyle !== 'none');
      if (!drawer) return 'no focus ring';
      const style = getComputedStyle(drawer);
      const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
      const ring = drawer.getBoundingClientRect();
      const at = box.getBoundingClientRect();
      const over = cover ? box.querySelector(cover) : null;
      const top = Math.max(at.top + box.clientTop, over && !over.contains(focused) ? over.getBoundingClientRect().bottom : -Infinity);
      const out = [];
      if (ring.top - reach < top - 0.5) out.push('top');
      if (ring.bottom + reach > at.top + box.clientTop + box.clientHeight + 0.5) out.push('bottom');
      if (ring.left - reach < at.left + box.clientLeft - 0.5) out.push('left');
      if (ring.right + reach > at.left + box.clientLeft + box.clientWidth + 0.5) out.push('right');
      const name = focused.getAttribute('aria-label') || focused.value || focused.textContent.trim();
      return out.length ? 'the ring of ' + name + ' runs out at the ' + out.join(', ') : '';
    )JS", json::array({frame, cover}));
    return fault.is_string() ? fault.get<std::string>() : fault.dump();
  }

  std::string tour_step() {
    const json line = run("return document.querySelector(arguments[0] + ' .ob-card .sr-only')?.textContent ?? null;",
                          json::array({kTour}));
    return line.is_string() ? line.get<std::string>() : "(no tour)";
  }
};

TEST_F(Keyboard, EnterInTheTourPressesTheFocusedButton) {
  open({"--test-service-url=" + m_service.base_url()});
  ASSERT_TRUE(m_session->wait_for(kTour));

  // The tour holds the focus on Next: Enter goes Next.
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(eventually([&] { return tour_step() == "Step 2 of 4"; })) << tour_step();

  // A trial key focused (Tab goes round from Next): Enter gives its verdict, on this step, and the focus stays on it.
  ASSERT_TRUE(m_session->press({keys::kTab}));
  ASSERT_EQ(focus(), "1 Reject");
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(eventually([&] { return shows(".ob-frame.is-reject"); })) << "no reject verdict";
  EXPECT_EQ(tour_step(), "Step 2 of 4");
  EXPECT_EQ(focus(), "1 Reject");

  // Back focused: Enter goes back. On the first step Back steps aside, and the focus goes on to Next.
  ASSERT_TRUE(m_session->press({keys::kTab}));
  ASSERT_TRUE(m_session->press({keys::kTab}));
  ASSERT_EQ(focus(), "Back");
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(eventually([&] { return tour_step() == "Step 1 of 4"; })) << tour_step();
  EXPECT_EQ(focus_settles_on("Next ↵"), "Next ↵");

  // Next focused, to the last step; there "Sign in with Quorvane" focused signs in, and that ends the tour.
  for (int step = 2; step <= 4; ++step) {
    ASSERT_TRUE(m_session->press({keys::kEnter}));
    ASSERT_TRUE(eventually([&] { return tour_step() == "Step " + std::to_string(step) + " of 4"; })) << tour_step();
  }
  ASSERT_TRUE(m_session->press({keys::kShift, keys::kTab}));
  ASSERT_TRUE(m_session->press({keys::kShift, keys::kTab}));
  ASSERT_EQ(focus(), "Sign in with Quorvane");
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(toast_shows("Signed in to Quorvane", 30s));
  ASSERT_TRUE(m_session->wait_gone(kTour));
  EXPECT_TRUE(m_session->wait_for(within_shown(".toolbar button[aria-label=Account]"), 10s)) << "not signed in";
  EXPECT_TRUE(m_service.device_linked());
  // The work goes on with a folder to open.
  EXPECT_EQ(focus_settles_on("Choose a folder"), "Choose a folder");
}

TEST_F(Keyboard, TheFocusStaysInSettingsAndWithTheAccountControl) {
  open({"--test-service-url=" + m_service.base_url(), kNoUpdates});
  ASSERT_TRUE(m_session->wait_for(kTour));
  // The first-run tour, finished by Enter alone: the work goes on with a folder to open.
  walk({{"the tour finished by Enter", {{keys::kEnter}, {keys::kEnter}, {keys::kEnter}, {keys::kEnter}}, "Choose a folder"}});
  ASSERT_TRUE(m_session->wait_gone(kTour));

  ASSERT_NO_FATAL_FAILURE(walk({
      {"Settings open", {{keys::kControl, ","}}, "General"},
      {"its Account tab", {{keys::kTab}, {keys::kEnter}}, "Account"},
      {"on to signing in", {{keys::kTab}, {keys::kTab}, {keys::kTab}}, "Sign in with Quorvane"},
  }));
  // The sign-in completes in the stand-in browser while Settings shows; the signed-in rows take its place.
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(toast_shows("Signed in to Quorvane", 30s));
  ASSERT_NO_FATAL_FAILURE(walk({
      {"sign-in completed", {}, "Rename device"},
      {"rename started", {{keys::kEnter}}, "Device name"},
      {"rename confirmed", {{"B"}, {keys::kEnter}}, "Rename device"},
      {"rename started again", {{keys::kEnter}}, "Device name"},
      {"rename cancelled", {{keys::kEscape}}, "Rename device"},
  }));
  EXPECT_TRUE(eventually([&] { return m_service.device_label().value_or("").ends_with("B"); }))
      << m_service.device_label().value_or("(no name)");
  ASSERT_TRUE(m_session->find(kSettings)) << "Escape in the name field closed Settings";

  // About › Check now: the button keeps the focus through the check, here one that fails, held under way until the
  // focus has been read: busy, it takes no press, where a disabled button would lose the focus.
  ASSERT_NO_FATAL_FAILURE(walk({
      {"About", {{keys::kShift, keys::kTab}, {keys::kShift, keys::kTab}, {keys::kEnter}}, "About"},
      {"on to Check now", {{keys::kTab}, {keys::kTab}}, "Check now"},
  }));
  ASSERT_EQ(invoke("test.hold", {{"name", "updater.check"}}), json::array({"ok", nullptr}));
  walk({{"the check under way", {{keys::kEnter}}, "Check now"}});
  EXPECT_EQ(run("return document.activeElement?.getAttribute('aria-disabled');"), "true");
  ASSERT_EQ(invoke("test.release", {{"name", "updater.check"}}), json::array({"ok", nullptr}));
  ASSERT_TRUE(toast_shows("Couldn’t check for updates", 30s));
  EXPECT_EQ(focus_settles_on("Check now"), "Check now");
  ASSERT_TRUE(eventually([&] {
    return run("return document.activeElement?.getAttribute('aria-disabled') !== 'true';") == true;
  }));
  EXPECT_EQ(focus(), "Check now");

  // Signing out in Settings, and in again: the form that takes the other's place takes the focus.
  ASSERT_NO_FATAL_FAILURE(tab_to("Account", true));
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_NO_FATAL_FAILURE(tab_to("Sign out"));
  walk({{"signed out in Settings", {{keys::kEnter}}, "Sign in with Quorvane"}});
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(toast_shows("Signed in to Quorvane", 30s));
  walk({{"signed in again", {}, "Rename device"}});

  // Settings closed: the focus goes back where it was.
  walk({{"Settings closed", {{keys::kEscape}}, "Choose a folder"}});

  // The account menu: Up and Down move among its items, Escape gives the focus back to its button, Tab past
  // the items closes it; Sign out leaves the focus on the button that signs in again.
  ASSERT_NO_FATAL_FAILURE(walk({
      {"to the Account button", {{keys::kShift, keys::kTab}}, "Account"},
      {"the menu opened", {{keys::kEnter}}, "Open Quorvane"},
      {"Down", {{keys::kArrowDown}}, "Settings… Ctrl,"},
      {"Down again", {{keys::kArrowDown}}, "Sign out"},
      {"Down past the last", {{keys::kArrowDown}}, "Open Quorvane"},
      {"Up past the first", {{keys::kArrowUp}}, "Sign out"},
      {"Escape from an item", {{keys::kEscape}}, "Account"},
  }));
  EXPECT_FALSE(shows(kMenu)) << "Escape left the menu open";
  ASSERT_NO_FATAL_FAILURE(walk({
      {"the menu opened again", {{keys::kEnter}}, "Open Quorvane"},
      {"Tab past the items", {{keys::kTab}}, "Choose a folder"},
  }));
  EXPECT_FALSE(shows(kMenu)) << "Tab left the menu open over the page";
  ASSERT_NO_FATAL_FAILURE(walk({
      {"back to the Account button", {{keys::kShift, keys::kTab}}, "Account"},
      {"the menu opened, Up round to its last item", {{keys::kEnter}, {keys::kArrowUp}}, "Sign out"},
      {"Sign out", {{keys::kEnter}}, "Sign in"},
  }));
  EXPECT_FALSE(m_service.device_linked());
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(toast_shows("Signed in to Quorvane", 30s));
  walk({{"signed in from the toolbar", {}, "Account"}});
}

TEST_F(Keyboard, TheFocusGoesWithTheFoldersThePaneAndTheModes) {
  const fs::path wedding = m_scratch.path() / "Delvaro wedding";
  const fs::path maternity = m_scratch.path() / "Imbrel maternity";
  make_burst_shoot(wedding);
  make_shoot(maternity);
  ASSERT_NO_FATAL_FAILURE(open_by_keys(wedding));
  walk({
      {"a folder opened: its row in the pane", {}, "Delvaro wedding 5"},
      {"on to the pane's button", {{keys::kShift, keys::kTab}}, "Hide the pane"},
      {"the pane hidden with its own button", {{keys::kEnter}}, "Show your folders"},
      {"Show your folders", {{keys::kEnter}}, "Hide the pane"},
      {"the pane hidden by its keys", {{keys::kControl, "\\"}}, "Show your folders"},
      {"the pane shown by its keys", {{keys::kControl, "\\"}}, "Hide the pane"},
  });

  ASSERT_NO_FATAL_FAILURE(tab_to("Switch to Auto-upload"));
  walk({{"to Auto-upload: its screen, not its tab of the same name", {{keys::kEnter}}, "Auto-upload"}});
  EXPECT_EQ(run("return document.activeElement.matches('.u-body[role=region]');"), true);
  shot("desktop-focus-auto-upload");
  ASSERT_NO_FATAL_FAILURE(tab_to("Cull", true));
  walk({{"back to Cull: the photo", {{keys::kEnter}}, "Photo"}});

  // Opening a second folder, then switching back to the first: the focus is on the open folder's row.
  ASSERT_NO_FATAL_FAILURE(answer_folder_dialog(maternity));
  ASSERT_NO_FATAL_FAILURE(tab_to("Add a folder"));
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(toast_shows("Opened Imbrel maternity", 30s));
  walk({{"another folder opened", {}, "Imbrel maternity 5"}});
  ASSERT_NO_FATAL_FAILURE(tab_to("Delvaro wedding 5"));
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(toast_shows("Opened Delvaro wedding", 30s));
  walk({{"switched back to the first folder", {}, "Delvaro wedding 5"}});

  // The tour replayed from Settings gives the focus back where it was when Settings opened.
  walk({
      {"Settings", {{keys::kControl, ","}}, "General"},
      {"About", {{keys::kTab}, {keys::kTab}, {keys::kEnter}}, "About"},
      {"on to Show again", {{keys::kTab}, {keys::kTab}, {keys::kTab}}, "Show again"},
  });
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(m_session->wait_for(kTour));
  walk({{"the replayed tour finished by Enter", {{keys::kEnter}, {keys::kEnter}, {keys::kEnter}, {keys::kEnter}}, "Delvaro wedding 5"}});
  EXPECT_TRUE(m_session->wait_gone(kTour));
}

TEST_F(Keyboard, BusyButtonsKeepTheFocusAndItComesBackFromCompareAndAToast) {
  const fs::path wedding = m_scratch.path() / "Delvaro wedding";
  make_burst_shoot(wedding);
  ASSERT_NO_FATAL_FAILURE(open_by_keys(wedding));
  // The pass: its button keeps the focus while it runs and after.
  ASSERT_NO_FATAL_FAILURE(tab_to("Suggest throwaways", true));
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  auto done = m_session->wait_for("button[aria-label='Re-run suggestions']", 180s);
  ASSERT_TRUE(done) << done.error().message;
  walk({{"the pass done", {}, "Re-run suggestions"}});

  // Compare, opened from the burst badge, holds the focus itself (its first control, Keep the sharpest, would judge
  // the frames on the next Enter); left by Escape or by its own button, the focus is back on the badge.
  ASSERT_TRUE(m_session->press({keys::kHome}));  // the first frame of the burst
  ASSERT_NO_FATAL_FAILURE(tab_to("Burst 3"));
  walk({
      {"compare opened", {{keys::kEnter}}, "Burst of 3"},
      {"compare left by Escape", {{keys::kEscape}}, "Burst 3"},
      {"compare opened again", {{keys::kEnter}}, "Burst of 3"},
      {"on to its own way back", {{keys::kTab}, {keys::kTab}}, "Back to the single frame"},
      {"compare left by its button", {{keys::kEnter}}, "Burst 3"},
  });

  // Remove rejected: the button steps aside once no reject is left; the focus goes to its neighbour.
  ASSERT_TRUE(m_session->type("x"));
  ASSERT_NO_FATAL_FAILURE(tab_to("Remove rejected"));
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(toast_shows("Removed 1 rejected from the session", 30s));
  walk({{"the rejected removed", {}, "Peek at 100%"}});

  // The send dialog, signing in from inside: while the galleries load the dialog itself holds the focus, also
  // once Settings over it has closed, and hands it to the highlighted gallery when they arrive. The gallery list
  // takes long enough to answer for all that.
  ASSERT_TRUE(m_session->type("2"));
  ASSERT_NO_FATAL_FAILURE(tab_to("Send 1 keeper", true));
  walk({{"the send dialog", {{keys::kEnter}}, "Sign in with Quorvane"}});
  m_service.set_fault(quorvane_test::Endpoint::galleries, quorvane_test::Fault::stalled(15s));
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(m_session->wait_for_text("Loading your galleries", 30s, kDialog));
  walk({
      {"signed in, the galleries loading", {}, "Send keepers"},
      {"Settings over it", {{keys::kControl, ","}}, "General"},
      {"Settings closed", {{keys::kEscape}}, "Send keepers"},
  });
  ASSERT_TRUE(m_session->wait_for_text("Harbour portraits", 60s, std::string(kDialog) + " .gallery-list"));
  walk({{"the galleries in", {}, "Delvaro - Wedding"}});
  m_service.clear_faults();

  // A send that fails: Send keeps the focus through it; the sticky toast's own button, once it closes it, gives
  // the focus back where it was.
  m_service.set_fault(quorvane_test::Endpoint::create, quorvane_test::Fault::answer_status(500));
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(toast_shows("Sent 0 of 1 keeper", 60s));
  walk({{"the send done", {}, "Send 1 keeper"}});
  const std::string before = tab_into(".toast.error");
  walk({{"the toast dismissed", {{keys::kEnter}}, before}});
  EXPECT_NE(before, "");
}

TEST_F(Keyboard, SettingsShowEachFocusedControlWithItsRingAndThePaneItsLastRow) {
  const fs::path wedding = m_scratch.path() / "Delvaro wedding";
  make_burst_shoot(wedding);
  ASSERT_NO_FATAL_FAILURE(open_by_keys(wedding));

  for (const std::string theme : {"light", "dark"}) {
    for (const auto& [width, height] : {std::pair(1000, 600), std::pair(1240, 820)}) {
      const std::string size = std::to_string(width) + "x" + std::to_string(height);
      SCOPED_TRACE(theme + " " + size);
      ASSERT_NO_FATAL_FAILURE(resize(width, height));

      // Tab twice round Settings: past its last control the body has scrolled down, and the theme choice at its
      // top comes back into view with the focus.
      walk({{"Settings", {{keys::kControl, ","}}, "General"}});
      bool shot_theme = false;
      for (int step = 1; step <= 30; ++step) {
        ASSERT_TRUE(m_session->press({keys::kTab}));
        if (run("return document.querySelector('.s-body').contains(document.activeElement);") != true) continue;
        EXPECT_EQ(ring_fault(".s-body", ".s-head"), "") << "step " << step;
        if (step > 15 && !shot_theme && run("return document.activeElement.classList.contains('ap-radio');") == true) {
          shot("desktop-settings-focus-theme-" + theme + "-" + size);
          shot_theme = true;
        }
      }
      EXPECT_TRUE(shot_theme) << "Tab never came back to the theme choice";
      walk({{"Settings closed", {{keys::kEscape}}, "Delvaro wedding 5"}});

      // The pane's last row spans it, and the pane clips what lies outside: its ring is drawn whole inside.
      ASSERT_NO_FATAL_FAILURE(tab_to("Keyboard shortcuts ?"));
      EXPECT_EQ(ring_fault(".pane"), "");
      shot("desktop-pane-focus-shortcuts-" + theme + "-" + size);
      ASSERT_NO_FATAL_FAILURE(tab_to("Delvaro wedding 5", true));
    }
    if (theme == "dark") break;

    // The theme chosen by keys, in view and with its ring: Right picks Dark.
    walk({{"Settings", {{keys::kControl, ","}}, "General"}});
    ASSERT_NO_FATAL_FAILURE(tab_to("Light The default"));
    ASSERT_TRUE(m_session->press({keys::kArrowRight}));
    EXPECT_TRUE(eventually([&] { return run("return document.documentElement.dataset.theme;") == "dark"; }));
    EXPECT_EQ(focus(), "Dark Easier on the eyes at night");
    EXPECT_EQ(ring_fault(".s-body", ".s-head"), "");
    shot("desktop-settings-theme-by-keys");
    walk({{"Settings closed", {{keys::kEscape}}, "Delvaro wedding 5"}});
  }
}

}  // namespace
}  // namespace quorvane::e2e
