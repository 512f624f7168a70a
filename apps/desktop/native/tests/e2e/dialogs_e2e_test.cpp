// The dialogs of the real app as a keyboard user meets them, signed in to the
// fake web service with a shoot open: Settings, the shortcut sheet and the
// send dialog each keep the focus while they show and give it back when they
// close; and the tour replayed from Settings over the send dialog takes every
// Enter, so nothing is sent.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "send_fixture.h"

namespace quorvane::e2e {
namespace {

const std::string kSettings = "[role=dialog][aria-label=Settings]";
const std::string kSheet = "[role=dialog][aria-label='Keyboard shortcuts']";
const std::string kTour = "[role=dialog][aria-label=Welcome]";
const std::string kSendButton = within_shown(".toolbar-end button[aria-label='Send 1 keeper']");

class Dialogs : public SendE2E {
 protected:
  /// The focused element's accessible label, else its text; null when nothing has the focus.
  json focused() {
    return run("const a = document.activeElement;"
               "return a && a !== document.body ? (a.getAttribute('aria-label') || a.textContent.trim()) : null;");
  }

  /// Where the focus went after each of 30 presses of Tab (or Shift+Tab).
  struct Walk {
    std::vector<int> outside;   ///< the steps on which it was outside the dialog
    std::vector<int> unmarked;  ///< the steps on which the element it reached drew no focus ring
    size_t visited = 0;         ///< how many different elements of the dialog it reached
  };

  Walk walk_focus(const std::string& dialog, bool shift) {
    Walk walk;
    std::set<json> seen;
    for (int step = 1; step <= 30; ++step) {
      auto pressed = shift ? m_session->press({keys::kShift, keys::kTab}) : m_session->press({keys::kTab});
      EXPECT_TRUE(pressed) << pressed.error().message;
      // Each element reached is numbered once, so that the count tells elements apart, not names.
      const json at = run("const a = document.activeElement;"
                          "if (!a || !document.querySelector(arguments[0])?.contains(a)) return null;"
                          "window.__stops = window.__stops || new Map();"
                          "if (!window.__stops.has(a)) window.__stops.set(a, window.__stops.size + 1);"
                          "return [window.__stops.get(a), a.matches(':focus-visible')];",
                          json::array({dialog}));
      if (at.is_null()) {
        walk.outside.push_back(step);
        continue;
      }
      seen.insert(at[0]);
      if (at[1] != true) walk.unmarked.push_back(step);
    }
    walk.visited = seen.size();
    return walk;
  }

  /// 30 Tab, then 30 Shift+Tab: the focus never leaves `dialog`, shows where it is at every step, and moves
  /// among at least `stops` of the dialog's elements.
  void expect_focus_kept(const std::string& dialog, size_t stops) {
    for (const bool shift : {false, true}) {
      SCOPED_TRACE(std::string(shift ? "Shift+Tab in " : "Tab in ") + dialog);
      const Walk walk = walk_focus(dialog, shift);
      EXPECT_EQ(walk.outside, std::vector<int>{}) << "steps with the focus outside the dialog";
      EXPECT_EQ(walk.unmarked, std::vector<int>{}) << "steps whose focus drew no ring";
      EXPECT_GE(walk.visited, stops);
    }
  }

  /// With `dialog` open and the focus on `first`, its first control: the focus stays in it over the Tab walks
  /// and goes back to the Send button when Escape closes it.
  void expect_focus_kept_and_given_back(const std::string& dialog, const std::string& first, size_t stops,
                                        const std::string& screenshot) {
    EXPECT_EQ(focused(), first);
    expect_focus_kept(dialog, stops);
    shot(screenshot);
    ASSERT_TRUE(m_session->press({keys::kEscape}));
    ASSERT_TRUE(m_session->wait_gone(dialog));
    EXPECT_EQ(focused(), "Send 1 keeper");
  }
};

TEST_F(Dialogs, EachKeepsTheFocusOverThirtyTabsEachWayAndGivesItBackOnClose) {
  ASSERT_NO_FATAL_FAILURE(ready_to_send());
  run("document.querySelector(arguments[0]).focus();", json::array({kSendButton}));
  ASSERT_EQ(focused(), "Send 1 keeper");

  // Settings, opened by its shortcut: the focus starts at its first control.
  ASSERT_TRUE(m_session->press({keys::kControl, ","}));
  ASSERT_TRUE(m_session->wait_for(kSettings));
  ASSERT_NO_FATAL_FAILURE(expect_focus_kept_and_given_back(kSettings, "General", 10, "desktop-dialog-settings-focus"));

  // The shortcut sheet, opened with "?": its one control keeps the focus.
  ASSERT_TRUE(m_session->type("?"));
  ASSERT_TRUE(m_session->wait_for(kSheet));
  ASSERT_NO_FATAL_FAILURE(expect_focus_kept_and_given_back(kSheet, "Close", 1, "desktop-dialog-sheet-focus"));

  // The send dialog, opened with Enter on Send: the focus starts on the highlighted gallery.
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(m_session->wait_for_text("Harbour portraits", 30s, std::string(kDialog) + " .gallery-list"));
  ASSERT_NO_FATAL_FAILURE(expect_focus_kept_and_given_back(kDialog, "Delvaro - Wedding", 2, "desktop-dialog-send-focus"));

  // Not one of those key presses reached the workspace behind or sent anything.
  EXPECT_EQ(counts(), json::array({1, 0}));
  EXPECT_EQ(m_service.requests_to("/api/ingest/uploads/create").size(), 0u);
}

TEST_F(Dialogs, TheTourReplayedOverTheSendDialogTakesEveryEnterAndNothingIsSent) {
  ASSERT_NO_FATAL_FAILURE(ready_to_send());
  const auto target = m_service.device_gallery();
  click(kSendButton);
  ASSERT_TRUE(m_session->wait_for_text("Harbour portraits", 30s, std::string(kDialog) + " .gallery-list"));

  ASSERT_TRUE(m_session->press({keys::kControl, ","}));
  click_text("About", kSettings);
  click_text("Show again", kSettings);
  ASSERT_TRUE(m_session->wait_gone(kSettings));
  ASSERT_TRUE(m_session->wait_for(kTour));
  shot("desktop-dialog-tour-over-send");

  // Enter on each of the four steps: the last one finishes the tour.
  for (int step = 1; step <= 4; ++step) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(m_session->press({keys::kEnter}));
    if (step < 4) {
      const std::string line = "Step " + std::to_string(step + 1) + " of 4";
      ASSERT_TRUE(eventually([&] {
        return run("return document.querySelector(arguments[0])?.textContent.includes(arguments[1]) === true;",
                   json::array({kTour, line})) == true;
      })) << "the tour did not reach " << line;
    }
  }
  ASSERT_TRUE(m_session->wait_gone(kTour));

  // The send dialog is back on top as it was left, with its highlighted gallery focused, and picked nothing.
  EXPECT_TRUE(m_session->find(kDialog)) << "the send dialog closed under the tour";
  EXPECT_EQ(send_button(), json::array({"Send 1 keeper", true}));
  EXPECT_EQ(focused(), "Delvaro - Wedding");
  shot("desktop-dialog-send-after-tour");
  ASSERT_TRUE(m_session->press({keys::kEscape}));
  ASSERT_TRUE(m_session->wait_gone(kDialog));
  EXPECT_EQ(m_service.requests_to("/api/ingest/uploads/create").size(), 0u);
  EXPECT_EQ(m_service.device_gallery(), target);
  EXPECT_EQ(send_button(), json::array({"Send 1 keeper", true}));
}

}  // namespace
}  // namespace quorvane::e2e
