// The keyboard focus in the real app when the control holding it goes for a
// reason other than its own press (the photo changed, the on-photo buttons
// retired, the screen changed under it), and after the photographer put it
// elsewhere: it rests where they put it or on the part of the screen the
// control was in (the photo, the filmstrip, the loading screen), never on a
// control they did not choose, and Enter there changes nothing: no verdict,
// zoom, sign-in or compare. Each row is what the photographer does, reading
// the focused element after every step, then Enter.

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

/// One thing the photographer does, and where the focus is to rest afterwards: keys pressed, a click on the element
/// `target` selects, or Tab until the focus rests on the control `target` names.
struct Act {
  enum Kind { keys, click, tab_to } kind;
  const char* what;
  std::string target;
  std::vector<Chord> chords;
  std::string focus;
};

Act press(const char* what, std::vector<Chord> chords, std::string focus) { return {Act::keys, what, "", std::move(chords), std::move(focus)}; }
Act click_on(const char* what, std::string css, std::string focus) { return {Act::click, what, std::move(css), {}, std::move(focus)}; }
Act tab_to_control(std::string name) { return {Act::tab_to, "Tab to it", name, {}, name}; }

/// `chord` `times` times over.
std::vector<Chord> times(int n, const Chord& chord) { return std::vector<Chord>(static_cast<size_t>(n), chord); }

enum class Shoot {
  /// Sixty photos: the strip shows a handful at a time.
  long_shoot,
  /// A burst of three, a photo, a burst of three files cut short (a card still being copied), a photo.
  burst_and_cut,
};

struct Row {
  const char* name;
  Shoot shoot;
  /// The suggestion pass runs first, which groups the bursts.
  bool pass;
  std::vector<Act> acts;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const Row kRows[] = {
    {"KeepClickedThenThePhotoToZoom", Shoot::long_shoot, false,
     {click_on("the on-photo Keep clicked", ".vf-btn.keep", "Keep 2 [no ring]"),
      click_on("the photo clicked: zoomed", kStage, "Photo [no ring]")}},
    {"KeepClickedThenAPlaceThatTakesNoFocusThenZoomByKey", Shoot::long_shoot, false,
     {click_on("the on-photo Keep clicked", ".vf-btn.keep", "Keep 2 [no ring]"),
      click_on("the file name clicked", ".sb-name", "(page body)"),
      press("Z: zoomed, the on-photo buttons gone", {{"z"}}, "(page body)")}},
    {"ATileClickedThenThePhotoTwiceThenOnUntilTheTileLeavesTheStrip", Shoot::long_shoot, false,
     {click_on("a tile clicked", ".strip .thumb[aria-label='IMG_0002.jpg']", "IMG_0002.jpg [no ring]"),
      click_on("the photo clicked: zoomed", kStage, "Photo [no ring]"),
      click_on("the photo clicked again: fitted", kStage, "Photo [no ring]"),
      press("ArrowRight ×12: the tile scrolls out of the strip", times(12, {keys::kArrowRight}), "Photo")}},
    {"ATileClickedThenOnUntilItLeavesTheStrip", Shoot::long_shoot, false,
     {click_on("a tile clicked", ".strip .thumb[aria-label='IMG_0002.jpg']", "IMG_0002.jpg [no ring]"),
      press("ArrowRight ×12: the tile scrolls out of the strip", times(12, {keys::kArrowRight}), "Filmstrip")}},
    {"RejectClickedThenThePhotoTwiceThenFarOnThenUndo", Shoot::long_shoot, false,
     {click_on("the on-photo Reject clicked", ".vf-btn.reject", "Reject 1 [no ring]"),
      click_on("the photo clicked: zoomed", kStage, "Photo [no ring]"),
      click_on("the photo clicked again: fitted", kStage, "Photo [no ring]"),
      press("ArrowRight ×50", times(50, {keys::kArrowRight}), "Photo"),
      press("U: the reject undone, Undo disabled", {{"u"}}, "Photo")}},
    {"KeepByTabThenTheTwentiethKeyVerdictRetiresTheButtons", Shoot::long_shoot, false,
     {tab_to_control("Keep 2"), press("19 keepers by key", times(19, {"2"}), "Keep 2"),
      press("the 20th: the on-photo buttons retire", {{"2"}}, "Photo")}},
    {"TheBurstBadgeByTabThenOnToAPhotoWithNoBurst", Shoot::burst_and_cut, true,
     {press("the first photo", {{keys::kHome}}, "Re-run suggestions"), tab_to_control("Burst 3"),
      press("ArrowRight ×3: a photo with no burst", times(3, {keys::kArrowRight}), "Photo")}},
    {"KeepByTabThenOnToAFileCutShort", Shoot::burst_and_cut, false,
     {press("the photo before the cut files", {{keys::kEnd}, {keys::kArrowLeft}, {keys::kArrowLeft}, {keys::kArrowLeft}, {keys::kArrowLeft}},
            "Delvaro wedding 8"),
      tab_to_control("Keep 2"), press("ArrowRight: a file cut short", {{keys::kArrowRight}}, "Photo")}},
    {"KeepByTabAfterThePassThenOnToAFileCutShort", Shoot::burst_and_cut, true,
     {press("the photo before the cut files", {{keys::kEnd}, {keys::kArrowLeft}, {keys::kArrowLeft}, {keys::kArrowLeft}, {keys::kArrowLeft}},
            "Re-run suggestions"),
      tab_to_control("Keep 2"), press("ArrowRight: a file cut short", {{keys::kArrowRight}}, "Photo")}},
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

  /// What Enter on a control the photographer did not choose would change: the photo and its place, the verdicts,
  /// the zoom, compare, the account control and the screen.
  json work() {
    return run(R"JS(
      const text = (css) => document.querySelector(css)?.textContent ?? null;
      const end = document.querySelector('.mode-host:not(.is-hidden) .toolbar-end');
      const account = [...(end?.querySelectorAll('button') ?? [])].at(-1);
      return {
        photo: text('.sb-name'), position: text('.sb-center'), verdicts: text('.pane-stats'),
        zoom: !!document.querySelector('.viewer.zoom'), compare: !!document.querySelector('.compare'),
        account: account ? account.getAttribute('aria-label') || account.textContent.trim() : null,
        loading: !!document.querySelector('.load-screen'),
      };
    )JS");
  }

  /// Lets the page draw what the last keys did.
  void settle() {
    run_async("const done = arguments[arguments.length - 1];"
              "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 100)));");
  }

  /// Enter where the focus rests changes nothing of the photographer's work.
  void enter_changes_nothing() {
    const json before = work();
    ASSERT_TRUE(m_session->press({keys::kEnter}));
    settle();
    EXPECT_EQ(work(), before);
    EXPECT_EQ(m_service.requests_to("/api/link-device/token").size(), 0u) << "signed in";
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
      case Act::tab_to:
        ASSERT_NO_FATAL_FAILURE(tab_to(a.target));
        break;
    }
  }
};

class FocusAfterAChange : public Focus, public ::testing::WithParamInterface<Row> {};

TEST_P(FocusAfterAChange, RestsWhereItWasPutOrOnItsPartOfTheScreen) {
  const Row& row = GetParam();
  const fs::path shoot = m_scratch.path() / "Delvaro wedding";
  if (row.shoot == Shoot::long_shoot) make_long_shoot(shoot);
  else make_burst_and_cut_shoot(shoot);
  ASSERT_NO_FATAL_FAILURE(open_by_keys(shoot));
  ASSERT_TRUE(m_session->wait_for(".viewer img.main.is-current", 30s));
  if (row.pass) {
    click(within_shown("button[aria-label='Suggest throwaways']"));
    auto done = m_session->wait_for("button[aria-label='Re-run suggestions']", 180s);
    ASSERT_TRUE(done) << done.error().message;
  }
  for (const Act& a : row.acts) {
    SCOPED_TRACE(a.what);
    ASSERT_NO_FATAL_FAILURE(act(a));
    settle();
    EXPECT_EQ(focus_settles_on(a.focus), a.focus);
  }
  shot(std::string("desktop-focus-") + row.name);
  enter_changes_nothing();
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
      walk({{"Settings closed: back where it was", {{keys::kEscape}}, "Filmstrip"}});
    }
    for (const auto& [width, height] : {std::pair(1000, 600), std::pair(1240, 820)}) {
      const std::string size = std::to_string(width) + "x" + std::to_string(height);
      SCOPED_TRACE(theme + " " + size);
      ASSERT_NO_FATAL_FAILURE(resize(width, height));
      ASSERT_TRUE(m_session->press({keys::kHome}));
      for (const Act& a : {click_on("the photo clicked: zoomed", kStage, "Photo [no ring]"),
                           click_on("the photo clicked again: fitted", kStage, "Photo [no ring]"),
                           press("ArrowRight", {{keys::kArrowRight}}, "Photo")}) {
        SCOPED_TRACE(a.what);
        ASSERT_NO_FATAL_FAILURE(act(a));
        settle();
        EXPECT_EQ(focus_settles_on(a.focus), a.focus);
      }
      shot("desktop-focus-photo-" + theme + "-" + size);
      ASSERT_TRUE(m_session->press({keys::kHome}));
      for (const Act& a : {click_on("a tile clicked", ".strip .thumb[aria-label='IMG_0002.jpg']", "IMG_0002.jpg [no ring]"),
                           press("ArrowRight ×12: the tile scrolls out of the strip", times(12, {keys::kArrowRight}),
                                 "Filmstrip")}) {
        SCOPED_TRACE(a.what);
        ASSERT_NO_FATAL_FAILURE(act(a));
        settle();
        EXPECT_EQ(focus_settles_on(a.focus), a.focus);
      }
      shot("desktop-focus-filmstrip-" + theme + "-" + size);
      enter_changes_nothing();
    }
  }
}

TEST_F(Focus, ChooseAFolderKeepsTheFocusWhileItsDialogIsOpenAndAfterItIsCancelled) {
  open({"--test-service-url=" + m_service.base_url()});
  ASSERT_TRUE(m_session->wait_for(kTour));
  walk({{"the first-run tour finished by Enter", {{keys::kEnter}, {keys::kEnter}, {keys::kEnter}, {keys::kEnter}},
         "Choose a folder"}});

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
  open({"--test-service-url=" + m_service.base_url()});
  ASSERT_TRUE(m_session->wait_for(kTour));
  walk({{"the first-run tour finished by Enter", {{keys::kEnter}, {keys::kEnter}, {keys::kEnter}, {keys::kEnter}},
         "Choose a folder"}});

  // The folder takes long to open: its opening waits until the test lets it go on.
  ASSERT_EQ(invoke("test.hold", {{"name", "cull_open_folder"}}), json::array({"ok", nullptr}));
  ASSERT_NO_FATAL_FAILURE(answer_folder_dialog(shoot));
  walk({{"Choose a folder: the folder loads", {{keys::kEnter}}, "Opening Delvaro wedding"}});
  ASSERT_TRUE(shows(".load-screen"));
  shot("desktop-focus-loading");
  enter_changes_nothing();
  ASSERT_TRUE(shows(".load-screen"));

  ASSERT_EQ(invoke("test.release", {{"name", "cull_open_folder"}}), json::array({"ok", nullptr}));
  ASSERT_TRUE(toast_shows("Opened Delvaro wedding", 30s));
  walk({{"the folder open: its row", {}, "Delvaro wedding 60"}});
}

}  // namespace
}  // namespace quorvane::e2e
