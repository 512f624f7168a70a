#pragma once
// The fixture of the real-app tests that follow the keyboard focus: where it
// rests after each step, read as the photographer's screen reader would name
// it, with whether its ring is drawn; walks of keys checked step by step; and
// the shoots and folder opening those tests start from. Signed out, with the
// fake web service and the stand-in browser of `SendE2E` at hand.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "send_fixture.h"

namespace quorvane::e2e {

inline const std::string kTour = "[role=dialog][aria-label=Welcome]";

using Chord = std::vector<std::string>;

/// Keys pressed, and where the focus is to rest afterwards.
struct Step {
  const char* what;
  std::vector<Chord> keys;
  std::string focus;
};

class KeyboardE2E : public SendE2E {
 protected:
  /// Where the focus rests: the focused element's accessible label, else its text (or its label's) with blanks
  /// folded, with " [no ring]" when no focus ring is drawn for it (a dialog holding the focus itself draws none);
  /// "(page body)" when nothing has it. The ring is the element's outline (a text field's focused border), or that
  /// of the element beside it that draws it for a control unseen (a radio covering its option).
  std::string focus() {
    const json name = run(
        "const a = document.activeElement;"
        "if (!a || a === document.body) return '(page body)';"
        "const n = a.getAttribute('aria-label') || (a.labels?.[0] ?? a).innerText.replace(/\\s+/g, ' ').trim();"
        "const ring = a.matches(':focus-visible') && (a.matches('input') || getComputedStyle(a).outlineStyle !== 'none') ||"
        "  [a, a.nextElementSibling].some((el) => el && getComputedStyle(el).outlineStyle !== 'none');"
        "return ring || a.getAttribute('role') === 'dialog' ? n : n + ' [no ring]';");
    return name.is_string() ? name.get<std::string>() : name.dump();
  }

  /// Waits until the focus rests on `name`; answers where it is then.
  std::string focus_settles_on(const std::string& name) {
    std::string at;
    eventually([&] { return (at = focus()) == name; });
    return at;
  }

  /// Presses each chord of each step in turn and checks where the focus went. When it went wrong the focus is put
  /// where it belonged, so that the rows after it still try their own keys.
  void walk(const std::vector<Step>& steps) {
    for (const auto& step : steps) {
      SCOPED_TRACE(step.what);
      for (const auto& chord : step.keys) ASSERT_TRUE(m_session->press(chord));
      const std::string at = focus_settles_on(step.focus);
      EXPECT_EQ(at, step.focus);
      if (at != step.focus) put_focus_on(step.focus);
    }
  }

  void put_focus_on(const std::string& name) {
    run("const named = (a) => a.getAttribute('aria-label') || a.innerText.replace(/\\s+/g, ' ').trim();"
        "const all = [...document.querySelectorAll('button, input, [role=dialog]')];"
        "all.find((a) => named(a) === arguments[0] && a.checkVisibility())?.focus();",
        json::array({name}));
  }

  /// Tab (or Shift+Tab) until the focus rests on `name`, at most 60 presses.
  void tab_to(const std::string& name, bool back = false) {
    for (int i = 0; i < 60 && focus() != name; ++i) {
      ASSERT_TRUE(back ? m_session->press({keys::kShift, keys::kTab}) : m_session->press({keys::kTab}));
    }
    ASSERT_EQ(focus(), name);
  }

  void resize(int width, int height) {
    ASSERT_TRUE(m_session->resize(width, height));
    ASSERT_TRUE(eventually([&] { return run("return [innerWidth, innerHeight];") == json::array({width, height}); }));
  }

  bool shows(const std::string& css) { return run("return !!document.querySelector(arguments[0]);", json::array({css})) == true; }

  /// A shoot of five photos with a burst of three at its start.
  static void make_burst_shoot(const fs::path& shoot) {
    fs::create_directories(shoot);
    const std::pair<const char*, const char*> files[] = {
        {"jpeg/burst/burst-1.jpg", "IMG_0001.jpg"},   {"jpeg/burst/burst-2.jpg", "IMG_0002.jpg"},
        {"jpeg/burst/burst-3.jpg", "IMG_0003.jpg"},   {"jpeg/exposure/normal.jpg", "IMG_0004.jpg"},
        {"jpeg/sharpness/blurred.jpg", "IMG_0005.jpg"},
    };
    for (const auto& [from, to] : files) fs::copy_file(quorvane_test::shared_fixture(from), shoot / to);
  }

  /// The folder dialog's next answer.
  void answer_folder_dialog(const fs::path& folder) {
    ASSERT_EQ(invoke("test.dialog_answer", {{"path", folder.string()}}), json::array({"ok", nullptr}));
  }

  /// Starts the app as a new user would and finishes the first-run tour by
  /// Enter: the empty screen's "Choose a folder" has the focus.
  void start_by_keys() {
    open({"--test-service-url=" + m_service.base_url()});
    ASSERT_TRUE(m_session->wait_for(kTour));
    walk({{"the first-run tour finished by Enter", {{keys::kEnter}, {keys::kEnter}, {keys::kEnter}, {keys::kEnter}},
           "Choose a folder"}});
  }

  /// Starts the app as `start_by_keys` does and opens `folder` from the empty
  /// screen by Enter.
  void open_by_keys(const fs::path& folder) {
    ASSERT_NO_FATAL_FAILURE(start_by_keys());
    ASSERT_NO_FATAL_FAILURE(answer_folder_dialog(folder));
    ASSERT_TRUE(m_session->press({keys::kEnter}));
    ASSERT_TRUE(toast_shows("Opened " + folder.filename().string(), 30s));
  }
};

}  // namespace quorvane::e2e
