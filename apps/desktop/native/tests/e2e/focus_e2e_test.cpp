// The keyboard focus in the real app when the control holding it goes for a
// reason other than its own press (the photo changed, the on-photo buttons
// retired, the screen changed under it), when it goes with its dialog or its
// screen (Settings closed, a mode switch, the shoot emptied), and after the
// photographer put it elsewhere: it rests where they put it or on the part of
// the screen the control was in (the photo, the filmstrip, the loading screen,
// the empty screen), never on a control they did not choose, and Enter and
// Space there change nothing. Inside a list of photos (the filmstrip, the
// pane's files, compare's frames) it moves with the current photo, so that
// Enter changes nothing and a verdict key judges the photo shown. Each row is
// what the photographer does, reading the focused element after every step,
// then the keys.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "keyboard_fixture.h"

namespace quorvane::e2e {
namespace {

namespace fs = std::filesystem;

/// The photo on its stage, where a click zooms.
constexpr char kStage[] = ".viewer .stage";
/// Where the focus is to rest on the option of the photo shown, in the list the step names.
const std::string kCurrentOption = "(the current photo's option)";

/// One thing the photographer does, and where the focus is to rest afterwards: keys pressed, a click on the element
/// `target` selects, a click on a point of the window beside a dialog, or Tab until the focus rests on the control
/// `target` names. With `inside`, the focus is to rest inside the element that selector names (a control or a
/// screen's part of the same name elsewhere does not count).
struct Act {
  enum Kind { keys, click, click_beside, tab_to } kind;
  const char* what;
  std::string target;
  std::vector<Chord> chords;
  std::string focus;
  std::string inside = "";
};

Act press(const char* what, std::vector<Chord> chords, std::string focus, std::string inside = "") {
  return {Act::keys, what, "", std::move(chords), std::move(focus), std::move(inside)};
}
Act click_on(const char* what, std::string css, std::string focus, std::string inside = "") {
  return {Act::click, what, std::move(css), {}, std::move(focus), std::move(inside)};
}
/// A click on the scrim at the window's left edge, beside a dialog in the window's middle.
Act click_beside_the_dialog(std::string focus) { return {Act::click_beside, "a click beside the dialog", "", {}, std::move(focus)}; }
Act tab_to_control(std::string name) { return {Act::tab_to, "Tab to it", name, {}, name}; }

/// `chord` `times` times over.
std::vector<Chord> times(int n, const Chord& chord) { return std::vector<Chord>(static_cast<size_t>(n), chord); }

/// The steps from a screen with nothing focused to the Account tab of Settings: the settings chord, Tab to the tab, Enter.
std::vector<Act> settings_account_tab() {
  return {press("Settings", {{keys::kControl, ","}}, "General"), press("its Account tab", {{keys::kTab}, {keys::kEnter}}, "Account")};
}

template <typename... Lists>
std::vector<Act> steps(Lists&&... lists) {
  std::vector<Act> all;
  (all.insert(all.end(), lists.begin(), lists.end()), ...);
  return all;
}

enum class Shoot {
  /// Sixty photos: the strip shows a handful at a time.
  long_shoot,
  /// A burst of three, a photo, a burst of three files cut short (a card still being copied), a photo.
  burst_and_cut,
  /// A burst of three and two photos.
  burst,
  /// No shoot: the app started again after its first run, the empty screen with nothing focused.
  later_launch,
};

/// What is checked once the acts are done.
enum class Then {
  /// Enter and Space where the focus rests change nothing of the photographer's work.
  keys_change_nothing,
  /// Enter on the list's focused option changes nothing, and a verdict key judges the photo shown.
  enter_then_a_verdict_judge_the_photo_shown,
};

struct Row {
  const char* name;
  Shoot shoot;
  /// The suggestion pass runs first, which groups the bursts.
  bool pass;
  /// Signed in from the toolbar first.
  bool signed_in;
  std::vector<Act> acts;
  Then then = Then::keys_change_nothing;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const Row kRows[] = {
    {"KeepClickedThenThePhotoToZoom", Shoot::long_shoot, false, false,
     {click_on("the on-photo Keep clicked", ".vf-btn.keep", "Keep 2 [no ring]"),
      click_on("the photo clicked: zoomed", kStage, "Photo [no ring]")}},
    {"KeepClickedThenAPlaceThatTakesNoFocusThenZoomByKey", Shoot::long_shoot, false, false,
     {click_on("the on-photo Keep clicked", ".vf-btn.keep", "Keep 2 [no ring]"),
      click_on("the file name clicked", ".sb-name", "(page body)"),
      press("Z: zoomed, the on-photo buttons gone", {{"z"}}, "(page body)")}},
    {"ATileClickedThenThePhotoTwiceThenOnUntilTheTileLeavesTheStrip", Shoot::long_shoot, false, false,
     {click_on("a tile clicked", ".strip .thumb[aria-label='IMG_0002.jpg']", "IMG_0002.jpg [no ring]"),
      click_on("the photo clicked: zoomed", kStage, "Photo [no ring]"),
      click_on("the photo clicked again: fitted", kStage, "Photo [no ring]"),
      press("ArrowRight ×12: the tile scrolls out of the strip", times(12, {keys::kArrowRight}), "Photo")}},
    {"RejectClickedThenThePhotoTwiceThenFarOnThenUndo", Shoot::long_shoot, false, false,
     {click_on("the on-photo Reject clicked", ".vf-btn.reject", "Reject 1 [no ring]"),
      click_on("the photo clicked: zoomed", kStage, "Photo [no ring]"),
      click_on("the photo clicked again: fitted", kStage, "Photo [no ring]"),
      press("ArrowRight ×50", times(50, {keys::kArrowRight}), "Photo"),
      press("U: the reject undone, Undo disabled", {{"u"}}, "Photo")}},
    {"KeepByTabThenTheTwentiethKeyVerdictRetiresTheButtons", Shoot::long_shoot, false, false,
     {tab_to_control("Keep 2"), press("19 keepers by key", times(19, {"2"}), "Keep 2"),
      press("the 20th: the on-photo buttons retire", {{"2"}}, "Photo")}},
    {"TheBurstBadgeByTabThenOnToAPhotoWithNoBurst", Shoot::burst_and_cut, true, false,
     {press("the first photo", {{keys::kHome}}, "Re-run suggestions"), tab_to_control("Burst 3"),
      press("ArrowRight ×3: a photo with no burst", times(3, {keys::kArrowRight}), "Photo")}},
    {"KeepByTabThenOnToAFileCutShort", Shoot::burst_and_cut, false, false,
     {press("the photo before the cut files", {{keys::kEnd}, {keys::kArrowLeft}, {keys::kArrowLeft}, {keys::kArrowLeft}, {keys::kArrowLeft}},
            "Delvaro wedding 8"),
      tab_to_control("Keep 2"), press("ArrowRight: a file cut short", {{keys::kArrowRight}}, "Photo")}},
    {"KeepByTabAfterThePassThenOnToAFileCutShort", Shoot::burst_and_cut, true, false,
     {press("the photo before the cut files", {{keys::kEnd}, {keys::kArrowLeft}, {keys::kArrowLeft}, {keys::kArrowLeft}, {keys::kArrowLeft}},
            "Re-run suggestions"),
      tab_to_control("Keep 2"), press("ArrowRight: a file cut short", {{keys::kArrowRight}}, "Photo")}},

    // A control lost with its dialog or its screen: the focus goes to the main part of the screen shown, never to a
    // control of the same place behind the dialog or on the other screen.
    {"SettingsSignInFocusedThenEscapeOnALaterLaunch", Shoot::later_launch, false, false,
     steps(settings_account_tab(),
           std::vector<Act>{press("on to signing in", times(3, {keys::kTab}), "Sign in with Quorvane"),
                            press("Settings closed by Escape", {{keys::kEscape}}, "Cull your shoot")})},
    {"SettingsSignInFocusedThenEscapeInAnOpenShoot", Shoot::long_shoot, false, false,
     steps(std::vector<Act>{click_on("the file name clicked", ".sb-name", "(page body)")}, settings_account_tab(),
           std::vector<Act>{press("on to signing in", times(3, {keys::kTab}), "Sign in with Quorvane"),
                            press("Settings closed by Escape", {{keys::kEscape}}, "Photo")})},
    {"SettingsSignInFocusedThenAClickBesideIt", Shoot::long_shoot, false, false,
     steps(std::vector<Act>{click_on("the file name clicked", ".sb-name", "(page body)")}, settings_account_tab(),
           std::vector<Act>{press("on to signing in", times(3, {keys::kTab}), "Sign in with Quorvane"),
                            click_beside_the_dialog("Photo [no ring]")})},
    {"SettingsRenameFocusedThenEscapeSignedIn", Shoot::long_shoot, false, true,
     steps(std::vector<Act>{click_on("the file name clicked", ".sb-name", "(page body)")}, settings_account_tab(),
           std::vector<Act>{tab_to_control("Rename device"), press("Settings closed by Escape", {{keys::kEscape}}, "Photo")})},
    {"TheCullTabClickedOnAutoUploadThenAVerdictAndAnArrow", Shoot::long_shoot, false, false,
     {click_on("Switch to Auto-upload clicked", "button[aria-label='Switch to Auto-upload']", "Auto-upload [no ring]", ".u-body"),
      click_on("the Cull tab clicked", within_shown(".mode-tabs [role=tab]:first-child"), "Photo [no ring]"),
      press("a verdict and an arrow", {{"2"}, {keys::kArrowRight}}, "Photo")}},
    {"RemoveRejectedClickedWithEveryPhotoRejected", Shoot::burst, false, false,
     {press("every photo rejected", times(5, {"1"}), "Delvaro wedding 5"),
      click_on("Remove rejected clicked", ".statusbar button[aria-label='Remove rejected']", "Cull your shoot [no ring]")}},
    {"RemoveRejectedByKeysWithEveryPhotoRejected", Shoot::burst, false, false,
     {press("every photo rejected", times(5, {"1"}), "Delvaro wedding 5"), tab_to_control("Remove rejected"),
      press("Remove rejected by Enter", {{keys::kEnter}}, "Cull your shoot")}},

    // A list holding the focus moves it with the current photo.
    {"ATileClickedThenThreeOn", Shoot::long_shoot, false, false,
     {click_on("a tile clicked", ".strip .thumb[aria-label='IMG_0002.jpg']", kCurrentOption + " [no ring]", ".strip"),
      press("ArrowRight ×3", times(3, {keys::kArrowRight}), kCurrentOption, ".strip")},
     Then::enter_then_a_verdict_judge_the_photo_shown},
    {"AFileOfThePaneClickedThenThreeOn", Shoot::long_shoot, false, false,
     {click_on("a file clicked", ".pane-files [aria-posinset='2']", kCurrentOption + " [no ring]", ".pane-files"),
      press("ArrowRight ×3", times(3, {keys::kArrowRight}), kCurrentOption, ".pane-files")},
     Then::enter_then_a_verdict_judge_the_photo_shown},
    {"AFrameOfCompareClickedThenOn", Shoot::burst_and_cut, true, false,
     {press("compare opened on the first photo's burst", {{keys::kHome}, {"c"}}, "Re-run suggestions"),
      click_on("its first frame clicked", ".compare-cell", kCurrentOption + " [no ring]", ".compare-grid"),
      press("ArrowRight", {{keys::kArrowRight}}, kCurrentOption, ".compare-grid")},
     Then::enter_then_a_verdict_judge_the_photo_shown},
};

class Focus : public KeyboardE2E {
 protected:
  static void make_long_shoot(const fs::path& shoot) {
    fs::create_directories(shoot);
    const char* const pictures[] = {
        "jpeg/orientation/orientation-1.jpg", "jpeg/exposure/normal.jpg",      "jpeg/sharpness/blurred.jpg",
        "jpeg/faces/astronaut-eyes-open.jpg", "jpeg/burst/burst-4.jpg",        "jpeg/exposure/underexposed.jpg",
        "jpeg/sharpness/soft-mild.jpg",       "jpeg/exposure/overexposed.jpg", "jpeg/sharpness/sharp.jpg",
    };
    for (int i = 1; i <= 60; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
      fs::copy_file(quorvane_test::shared_fixture(pictures[i % std::size(pictures)]), shoot / name);
    }
  }

  static void make_burst_and_cut_shoot(const fs::path& shoot) {
    make_burst_shoot(shoot);
    fs::rename(shoot / "IMG_0005.jpg", shoot / "IMG_0008.jpg");
    const char* const cut[] = {"jpeg/burst/burst-4.jpg", "jpeg/burst/burst-5.jpg", "jpeg/burst/burst-1.jpg"};
    for (int i = 0; i < 3; ++i) {
      std::ifstream source(quorvane_test::shared_fixture(cut[i]), std::ios::binary);
      const std::string whole{std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()};
      quorvane_test::write_file(shoot / ("IMG_000" + std::to_string(5 + i) + ".jpg"), std::string_view(whole).substr(0, whole.size() / 2));
    }
  }

  /// What Enter or Space on a control the photographer did not choose would change: the photo and its place, the
  /// verdicts, the zoom, compare, the account and its menu, the screen and mode shown, the dialogs open, the pane,
  /// the watch, and the calls held under way (the folder dialog, a suggestion pass, see `hold_what_keys_may_start`).
  json work() {
    json seen = run(R"JS(
      const text = (css) => document.querySelector(css)?.textContent ?? null;
      const shown = document.querySelector('.mode-host:not(.is-hidden)');
      const account = [...(shown?.querySelectorAll('.toolbar-end button') ?? [])].at(-1);
      const pane = document.querySelector('.pane');
      return {
        photo: text('.sb-name'), position: text('.sb-center'), verdicts: text('.pane-stats'),
        zoom: !!document.querySelector('.viewer.zoom'), compare: !!document.querySelector('.compare'),
        account: account ? account.getAttribute('aria-label') || account.textContent.trim() : null,
        menu: !!document.querySelector('[role=menu]'),
        loading: !!document.querySelector('.load-screen'),
        mode: shown?.querySelector('.upload-mode') ? 'upload' : 'cull',
        dialogs: [...document.querySelectorAll('[role=dialog]')].map((d) => d.getAttribute('aria-label')),
        pane: pane ? (pane.classList.contains('is-closed') ? 'closed' : 'open') : null,
        watch: text('.status-pill'),
        pass: !!document.querySelector('.cull-progress'),
      };
    )JS");
    seen["held"] = invoke("test.held");
    return seen;
  }

  /// Holds the folder dialog and the suggestion pass when a key starts them, so that they stay under way, for
  /// `work()` to see.
  void hold_what_keys_may_start() {
    for (const char* name : {"dialog.open", "cull_run"}) {
      EXPECT_EQ(invoke("test.hold", {{"name", name}}), json::array({"ok", nullptr}));
    }
  }

  /// Lets the page draw what the last keys did.
  void settle() {
    run_async("const done = arguments[arguments.length - 1];"
              "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 100)));");
  }

  /// Space is the working screen's peek key, which it takes from any control: there, while no dialog is open and
  /// compare does not show, it zooms, and nothing else.
  static bool space_peeks(const json& work) {
    return work["mode"] == "cull" && work["dialogs"].empty() && !work["loading"].get<bool>() && !work["compare"].get<bool>() &&
           work["photo"].is_string() && !work["photo"].get<std::string>().empty();
  }

  /// Enter where the focus rests changes nothing of the photographer's work; answers that work.
  json enter_changes_nothing() {
    hold_what_keys_may_start();
    const json before = work();
    EXPECT_TRUE(m_session->press({keys::kEnter}));
    settle();
    EXPECT_EQ(work(), before) << "Enter";
    return before;
  }

  /// Enter, then Space, where the focus rests change nothing of the photographer's work; a Space that peeked is
  /// pressed again and peeks back.
  void keys_change_nothing() {
    const json before = enter_changes_nothing();
    const bool peeks = space_peeks(before);
    json peeked = before;
    if (peeks) peeked["zoom"] = !before["zoom"].get<bool>();
    ASSERT_TRUE(m_session->press({keys::kSpace}));
    settle();
    EXPECT_EQ(work(), peeked) << "Space";
    if (peeks) {
      ASSERT_TRUE(m_session->press({keys::kSpace}));
      settle();
      EXPECT_EQ(work(), before) << "Space again";
    }
    EXPECT_EQ(m_service.requests_to("/api/link-device/token").size(), m_tokens_before) << "signed in";
  }

  /// Enter on the option the focus rests on changes nothing; the verdict key then keeps the photo the user sees.
  void enter_then_a_verdict_judge_the_photo_shown() {
    const json before = enter_changes_nothing();
    ASSERT_TRUE(m_session->type("2"));
    EXPECT_TRUE(eventually([&] { return kept_names() == json::array({before["photo"]}); }))
        << "kept " << kept_names().dump() << " with " << before["photo"] << " shown";
  }

  /// Where the focus rests for the act `a`: as `focus()` names it, or, when `a` expects the option of the photo
  /// shown, that; with where it is when `a` wants it inside an element and it is not.
  std::string rests(const Act& a) {
    std::string at = focus();
    const json on = run(R"JS(
      const [inside] = arguments;
      const a = document.activeElement;
      const shown = document.querySelector('.sb-name')?.textContent ?? '';
      const name = (a.getAttribute('aria-label') || a.innerText || '').trim();
      return [!inside || !!a.closest(inside), shown !== '' && a.matches('[role=option][aria-selected=true]') && name.startsWith(shown)];
    )JS",
                        json::array({a.inside}));
    if (a.focus.starts_with(kCurrentOption) && on[1] == true) {
      at = kCurrentOption + (at.ends_with(" [no ring]") ? " [no ring]" : "");
    }
    if (on[0] != true) at += " (outside " + a.inside + ")";
    return at;
  }

  void act(const Act& a) {
    switch (a.kind) {
      case Act::keys:
        for (const auto& chord : a.chords) ASSERT_TRUE(m_session->press(chord));
        break;
      case Act::click: {
        auto element = m_session->wait_for(a.target, 30s);
        ASSERT_TRUE(element) << element.error().message;
        ASSERT_TRUE(m_session->click(*element));
        break;
      }
      case Act::click_beside: {
        auto clicked = m_session->click_at(16, 300);
        ASSERT_TRUE(clicked) << clicked.error().message;
        break;
      }
      case Act::tab_to:
        ASSERT_NO_FATAL_FAILURE(tab_to(a.target));
        break;
    }
  }

  /// Does each act in turn and checks where the focus rests after it.
  void perform(const std::vector<Act>& acts) {
    for (const Act& a : acts) {
      SCOPED_TRACE(a.what);
      ASSERT_NO_FATAL_FAILURE(act(a));
      settle();
      std::string at;
      eventually([&] { return (at = rests(a)) == a.focus; });
      EXPECT_EQ(at, a.focus);
    }
  }

  /// Starts the app for `row`: its shoot open by keys (the pass run, signed in, when it says so), or started again
  /// after its first run with nothing focused.
  void start(const Row& row) {
    const fs::path shoot = m_scratch.path() / "Delvaro wedding";
    switch (row.shoot) {
      case Shoot::long_shoot:
        make_long_shoot(shoot);
        break;
      case Shoot::burst_and_cut:
        make_burst_and_cut_shoot(shoot);
        break;
      case Shoot::burst:
        make_burst_shoot(shoot);
        break;
      case Shoot::later_launch: {
        const std::string flag = "--test-service-url=" + m_service.base_url();
        open({flag});
        ASSERT_NO_FATAL_FAILURE(finish_tour());
        AppTest::TearDown();
        reopen({flag});
        ASSERT_TRUE(m_session->wait_for(".empty"));
        ASSERT_EQ(focus(), "(page body)");
        return;
      }
    }
    ASSERT_NO_FATAL_FAILURE(open_by_keys(shoot));
    ASSERT_TRUE(m_session->wait_for(".viewer img.main.is-current", 30s));
    if (row.signed_in) {
      ASSERT_NO_FATAL_FAILURE(sign_in_from_toolbar());
      m_tokens_before = m_service.requests_to("/api/link-device/token").size();
    }
    if (row.pass) {
      click(within_shown("button[aria-label='Suggest throwaways']"));
      auto done = m_session->wait_for("button[aria-label='Re-run suggestions']", 180s);
      ASSERT_TRUE(done) << done.error().message;
    }
  }

  /// Sign-ins the fake service had seen before the row's own steps.
  size_t m_tokens_before = 0;
};

class FocusAfterAChange : public Focus, public ::testing::WithParamInterface<Row> {};

TEST_P(FocusAfterAChange, RestsWhereItWasPutOrOnItsPartOfTheScreen) {
  const Row& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(row));
  ASSERT_NO_FATAL_FAILURE(perform(row.acts));
  shot(std::string("desktop-focus-") + row.name);
  if (row.then == Then::keys_change_nothing) keys_change_nothing();
  else enter_then_a_verdict_judge_the_photo_shown();
}

std::string row_name(const ::testing::TestParamInfo<Row>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(Rows, FocusAfterAChange, ::testing::ValuesIn(kRows), row_name);

// The photo and the filmstrip show the focus they hold with its ring, in both themes and at both window sizes.
TEST_F(Focus, ThePhotoAndTheFilmstripShowTheFocusTheyHold) {
  const fs::path shoot = m_scratch.path() / "Delvaro wedding";
  make_long_shoot(shoot);
  ASSERT_NO_FATAL_FAILURE(open_by_keys(shoot));
  ASSERT_TRUE(m_session->wait_for(".viewer img.main.is-current", 30s));
  for (const std::string theme : {"light", "dark"}) {
    if (theme == "dark") {
      walk({{"Settings", {{keys::kControl, ","}}, "General"}});
      ASSERT_NO_FATAL_FAILURE(tab_to("Light The default"));
      ASSERT_TRUE(m_session->press({keys::kArrowRight}));
      ASSERT_TRUE(eventually([&] { return run("return document.documentElement.dataset.theme;") == "dark"; }));
      walk({{"Settings closed: back where it was", {{keys::kEscape}}, "IMG_0014.jpg"}});
    }
    for (const auto& [width, height] : {std::pair(1000, 600), std::pair(1240, 820)}) {
      const std::string size = std::to_string(width) + "x" + std::to_string(height);
      SCOPED_TRACE(theme + " " + size);
      ASSERT_NO_FATAL_FAILURE(resize(width, height));
      ASSERT_TRUE(m_session->press({keys::kHome}));
      ASSERT_NO_FATAL_FAILURE(perform({click_on("the photo clicked: zoomed", kStage, "Photo [no ring]"),
                                       click_on("the photo clicked again: fitted", kStage, "Photo [no ring]"),
                                       press("ArrowRight", {{keys::kArrowRight}}, "Photo")}));
      shot("desktop-focus-photo-" + theme + "-" + size);
      ASSERT_TRUE(m_session->press({keys::kHome}));
      ASSERT_NO_FATAL_FAILURE(perform({click_on("a tile clicked", ".strip .thumb[aria-label='IMG_0002.jpg']", kCurrentOption + " [no ring]", ".strip"),
                                       press("ArrowRight ×12", times(12, {keys::kArrowRight}), kCurrentOption, ".strip")}));
      shot("desktop-focus-filmstrip-" + theme + "-" + size);
      keys_change_nothing();
    }
  }
}

// What the rows read sees what Enter on each control that acts would do, when the focus is left on it.
TEST_F(Focus, EnterOnAControlThatActsChangesWhatTheRowsRead) {
  const fs::path shoot = m_scratch.path() / "Delvaro wedding";
  make_burst_shoot(shoot);
  ASSERT_NO_FATAL_FAILURE(start_by_keys());
  const auto enter_changes_work = [&](const char* control) {
    SCOPED_TRACE(control);
    ASSERT_EQ(focus(), control);
    const json before = work();
    ASSERT_TRUE(m_session->press({keys::kEnter}));
    settle();
    EXPECT_NE(work(), before);
  };

  hold_what_keys_may_start();
  enter_changes_work("Choose a folder");
  ASSERT_NO_FATAL_FAILURE(answer_folder_dialog(shoot));
  ASSERT_EQ(invoke("test.release", {{"name", "dialog.open"}}), json::array({"ok", nullptr}));
  ASSERT_TRUE(toast_shows("Opened Delvaro wedding", 30s));

  ASSERT_NO_FATAL_FAILURE(tab_to("Switch to Auto-upload"));
  enter_changes_work("Switch to Auto-upload");
  click(within_shown(".mode-tabs [role=tab]:first-child"));

  ASSERT_TRUE(m_session->type("2"));
  ASSERT_NO_FATAL_FAILURE(tab_to("Send 1 keeper"));
  enter_changes_work("Send 1 keeper");
  walk({{"the send dialog closed", {{keys::kEscape}}, "Send 1 keeper"}});

  ASSERT_NO_FATAL_FAILURE(tab_to("Hide the pane", true));
  walk({{"the pane hidden", {{keys::kEnter}}, "Show your folders"}});
  enter_changes_work("Show your folders");

  ASSERT_EQ(invoke("test.release", {{"name", "cull_run"}}), json::array({"ok", nullptr}));
  ASSERT_NO_FATAL_FAILURE(tab_to("Suggest throwaways"));
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  ASSERT_TRUE(m_session->wait_for("button[aria-label='Re-run suggestions']", 180s));
  hold_what_keys_may_start();
  enter_changes_work("Re-run suggestions");
}

TEST_F(Focus, ChooseAFolderKeepsTheFocusWhileItsDialogIsOpenAndAfterItIsCancelled) {
  ASSERT_NO_FATAL_FAILURE(start_by_keys());

  // The folder dialog stays open until the test closes it, cancelled: meanwhile the button is busy, which keeps the
  // focus where a disabled button would lose it.
  ASSERT_EQ(invoke("test.hold", {{"name", "dialog.open"}}), json::array({"ok", nullptr}));
  ASSERT_EQ(invoke("test.dialog_answer", {{"path", nullptr}}), json::array({"ok", nullptr}));
  walk({{"the folder dialog open", {{keys::kEnter}}, "Choose a folder"}});
  EXPECT_EQ(run("return document.activeElement.getAttribute('aria-disabled');"), "true");
  ASSERT_EQ(invoke("test.release", {{"name", "dialog.open"}}), json::array({"ok", nullptr}));
  ASSERT_TRUE(eventually([&] { return run("return document.activeElement.getAttribute('aria-disabled');").is_null(); }));
  walk({{"the dialog cancelled", {}, "Choose a folder"}});
  EXPECT_TRUE(shows(".empty")) << "a folder opened";
}

TEST_F(Focus, TheLoadingScreenHoldsTheFocusUntilTheFolderOpens) {
  const fs::path shoot = m_scratch.path() / "Delvaro wedding";
  make_long_shoot(shoot);
  ASSERT_NO_FATAL_FAILURE(start_by_keys());

  // The folder takes long to open: its opening waits until the test lets it go on.
  ASSERT_EQ(invoke("test.hold", {{"name", "cull_open_folder"}}), json::array({"ok", nullptr}));
  ASSERT_NO_FATAL_FAILURE(answer_folder_dialog(shoot));
  walk({{"Choose a folder: the folder loads", {{keys::kEnter}}, "Opening Delvaro wedding"}});
  ASSERT_TRUE(shows(".load-screen"));
  shot("desktop-focus-loading");
  keys_change_nothing();
  ASSERT_TRUE(shows(".load-screen"));

  ASSERT_EQ(invoke("test.release", {{"name", "cull_open_folder"}}), json::array({"ok", nullptr}));
  ASSERT_TRUE(toast_shows("Opened Delvaro wedding", 30s));
  walk({{"the folder open: its row", {}, "Delvaro wedding 60"}});
}

}  // namespace
}  // namespace quorvane::e2e
