// The cull workspace in the real app: a folder of camera files opened
// through the folder dialog, culled by keyboard, analysed by the suggestion
// pass, and found again as it was left after a relaunch.

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "app_fixture.h"

namespace quorvane::e2e {
namespace {

namespace fs = std::filesystem;

class Cull : public AppTest {
 protected:
  /// A shoot of six photos: a RAW file, a burst of three, a blurred and an overexposed frame.
  static void make_shoot(const fs::path& shoot) {
    fs::create_directories(shoot);
    const std::pair<const char*, const char*> files[] = {
        {"jpeg/burst/burst-1.jpg", "IMG_0001.jpg"},     {"jpeg/burst/burst-2.jpg", "IMG_0002.jpg"},
        {"jpeg/burst/burst-3.jpg", "IMG_0003.jpg"},     {"jpeg/sharpness/blurred.jpg", "IMG_0004.jpg"},
        {"jpeg/exposure/overexposed.jpg", "IMG_0005.jpg"}, {"raw/canon-eosr6.cr3", "IMG_0006.CR3"},
    };
    for (const auto& [from, to] : files) fs::copy_file(quorvane_test::shared_fixture(from), shoot / to);
  }

  /// Kept and rejected, as the open folder's row of the library pane counts them.
  json counts() { return run("const s = document.querySelector('.pane-stats');"
                             "return s ? [+s.querySelector('.keep').textContent, +s.querySelector('.reject').textContent] : null;"); }

  json status() { return run("return [document.querySelector('.sb-name')?.textContent, document.querySelector('.sb-center')?.textContent];"); }

  json toasts() { return run("return [...document.querySelectorAll('.toast:not(.is-leaving) .toast-title')].map(t => t.textContent);"); }

  /// Waits for a toast whose title starts with `title`.
  ::testing::AssertionResult toast_shows(const std::string& title, std::chrono::milliseconds timeout) {
    auto shown = m_session->wait_for_text(title, timeout, ".toaster");
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << shown.error().message << "; toasts: " << toasts().dump();
  }

  void click(const std::string& css, std::chrono::milliseconds timeout = 30s) {
    auto element = m_session->wait_for(css, timeout);
    ASSERT_TRUE(element) << element.error().message;
    auto clicked = m_session->click(*element);
    ASSERT_TRUE(clicked) << clicked.error().message;
  }

  /// Copies shared fixtures into `folder` under the given names.
  static void copy_into(const fs::path& folder, std::initializer_list<std::pair<const char*, const char*>> files) {
    fs::create_directories(folder);
    for (const auto& [from, to] : files) fs::copy_file(quorvane_test::shared_fixture(from), folder / to);
  }

  /// Opens `folder` through the folder dialog from the button that reads `button`, and waits for its first photo.
  void open_through_dialog(const fs::path& folder, const std::string& button) {
    ASSERT_EQ(invoke("test.dialog_answer", {{"path", folder.string()}}), json::array({"ok", nullptr}));
    auto pressed = m_session->wait_for_text(button, 30s, kShown);
    ASSERT_TRUE(pressed) << pressed.error().message;
    ASSERT_TRUE(m_session->click(*pressed));
    ASSERT_TRUE(toast_shows("Opened " + folder.filename().string(), 30s));
    auto shown = m_session->wait_for(".viewer img.main.is-current", 30s);
    ASSERT_TRUE(shown) << shown.error().message;
  }

  /// The folder's saved record, null while there is none.
  json record(const fs::path& folder) {
    return run("return JSON.parse(localStorage.getItem(arguments[0]));",
               json::array({"quorvane.cull-session:" + folder.string()}));
  }

  /// Waits until the folder's record is saved again after `before` (its `savedAt`), and answers it.
  json record_saved_after(const fs::path& folder, const json& before) {
    json saved;
    eventually([&] {
      saved = record(folder);
      return saved.is_object() && saved["savedAt"] != before;
    });
    return saved;
  }

  /// The file names the library pane marks with `verdict` ("keep" or "reject"), in list order.
  json marked(const std::string& verdict) {
    return run("return [...document.querySelectorAll('.pane-row.is-file')]"
               ".filter(r => r.querySelector('.vdot.' + arguments[0])).map(r => r.querySelector('.pane-file').textContent);",
               json::array({verdict}));
  }

  /// Chooses the theme in Settings, as a photographer would, and goes back to the photos.
  void choose_theme(const std::string& theme) {
    ASSERT_TRUE(m_session->press({keys::kControl, ","}));
    click(".ap-option:has(input[value=" + theme + "])");
    ASSERT_TRUE(m_session->press({keys::kEscape}));
    ASSERT_TRUE(m_session->wait_gone("[role=dialog]"));
    EXPECT_EQ(run("return document.documentElement.getAttribute('data-theme');"), theme);
  }

  /// Calls `check` with the window at each of the two sizes the app is designed for, the default size last; the
  /// argument names the size ("1240x820"), for screenshots.
  template <class Check>
  void at_both_sizes(Check check) {
    for (const auto& [width, height] : {std::pair(1000, 600), std::pair(1240, 820)}) {
      const std::string size = std::to_string(width) + "x" + std::to_string(height);
      SCOPED_TRACE(size);
      auto resized = m_session->resize(width, height);
      ASSERT_TRUE(resized) << resized.error().message;
      eventually([&] { return run("return [innerWidth, innerHeight];") == json::array({width, height}); });
      ASSERT_EQ(run("return [innerWidth, innerHeight];"), json::array({width, height}));
      check(size);
    }
  }

  void shot(const std::string& name) {
    // The screenshot is the last frame painted: let the page paint what it now holds.
    run_async("const done = arguments[arguments.length - 1];"
              "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));");
    auto saved = m_session->screenshot(fs::path(QUORVANE_TEST_RESULTS_DIR) / "e2e" / (name + ".png"));
    EXPECT_TRUE(saved) << saved.error().message;
  }
};

TEST_F(Cull, CullsAFolderByKeyboardRunsThePassAndFindsItAgainAfterARelaunch) {
  quorvane_test::TempDir scratch;
  const fs::path shoot = scratch / "Delvaro wedding";
  make_shoot(shoot);

  open();
  finish_tour();
  ASSERT_EQ(invoke("test.dialog_answer", {{"path", shoot.string()}}), json::array({"ok", nullptr}));
  auto choose = m_session->wait_for_text("Choose a folder", 30s);
  ASSERT_TRUE(choose) << choose.error().message;
  ASSERT_TRUE(m_session->click(*choose));
  auto shown = m_session->wait_for(".viewer img.main.is-current", 30s);
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_TRUE(toast_shows("Opened Delvaro wedding", 30s));
  EXPECT_EQ(status()[1], "1 / 6");
  EXPECT_EQ(run("return document.querySelectorAll('.strip .thumb').length;"), 6);

  // Keep, reject, keep, undo the last, keep again: auto-advance moves on after each verdict.
  ASSERT_TRUE(m_session->type("2x2u2"));
  eventually([&] { return counts() == json::array({2, 1}); });
  EXPECT_EQ(counts(), json::array({2, 1}));
  EXPECT_EQ(status()[1], "4 / 6");
  const json focused = status()[0];
  shot("desktop-workspace-culled");

  click("button[aria-label='Suggest throwaways']");
  auto done = m_session->wait_for("button[aria-label='Re-run suggestions']", 180s);
  ASSERT_TRUE(done) << done.error().message << "; toasts: " << toasts().dump();
  const json titles = toasts();
  EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const json& t) {
    const auto text = t.get<std::string>();
    return text.starts_with("Flagged ") || text == "Nothing looks like an obvious throwaway";
  })) << titles.dump();
  // The burst of three is one group: its frames carry a burst badge or a duplicate flag.
  EXPECT_GE(run("return document.querySelectorAll('.strip .burst .thumb').length;"), 2);
  shot("desktop-workspace-suggested");

  // The pass's findings are saved with the verdicts; wait until they are on record.
  const std::string key = "quorvane.cull-session:" + shoot.string();
  json record;
  eventually([&] {
    record = run("return JSON.parse(localStorage.getItem(arguments[0]));", json::array({key}));
    return record.is_object() && record.contains("flags");
  });
  ASSERT_TRUE(record.is_object() && record.contains("flags")) << record.dump();
  EXPECT_EQ(record["verdicts"].size(), 3u) << record.dump();

  TearDown();
  reopen();
  auto recent = m_session->wait_for_text("Delvaro wedding", 30s, "[aria-label='Recent folders']");
  ASSERT_TRUE(recent) << recent.error().message;
  EXPECT_EQ(run("return document.querySelector('.recent-figures').textContent;"), "6 photos, 50% reviewed, 2 kept");
  ASSERT_TRUE(m_session->click(*recent));
  EXPECT_TRUE(toast_shows("Restored 3 verdicts from your last session", 30s));
  EXPECT_EQ(counts(), json::array({2, 1}));
  EXPECT_EQ(status()[0], focused);
  // The saved pass results come back with it, so no new pass starts.
  EXPECT_TRUE(m_session->wait_for("button[aria-label='Re-run suggestions']", 30s));
  shot("desktop-workspace-restored");
}

TEST_F(Cull, ShowsTheWorkspaceInBothThemesAtBothWindowSizes) {
  quorvane_test::TempDir scratch;
  const fs::path shoot = scratch / "Delvaro wedding";
  make_shoot(shoot);

  open();
  finish_tour();
  ASSERT_EQ(invoke("test.dialog_answer", {{"path", shoot.string()}}), json::array({"ok", nullptr}));
  auto choose = m_session->wait_for_text("Choose a folder", 30s);
  ASSERT_TRUE(choose) << choose.error().message;
  ASSERT_TRUE(m_session->click(*choose));
  ASSERT_TRUE(m_session->wait_for(".viewer img.main.is-current", 30s));
  ASSERT_TRUE(m_session->type("2x2"));

  for (const std::string theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    choose_theme(theme);
    at_both_sizes([&](const std::string& size) {
      // Nothing of the workspace spills out of the window at either size.
      EXPECT_EQ(run("return document.documentElement.scrollWidth <= innerWidth && document.documentElement.scrollHeight <= innerHeight;"), true);
      shot("desktop-workspace-" + theme + "-" + size);
    });
  }
}

TEST_F(Cull, KeepsEachVerdictOnItsFileWhenAFileArrivesWhileAnotherFolderIsOpen) {
  quorvane_test::TempDir scratch;
  const fs::path card = scratch / "Card";
  const fs::path portraits = scratch / "Portraits";
  copy_into(card, {{"jpeg/burst/burst-2.jpg", "IMG_0002.jpg"},
                   {"jpeg/burst/burst-3.jpg", "IMG_0003.jpg"},
                   {"jpeg/burst/burst-4.jpg", "IMG_0004.jpg"}});
  copy_into(portraits, {{"jpeg/exposure/normal.jpg", "IMG_0100.jpg"}});
  const json judged = {{"IMG_0002.jpg", "reject"}, {"IMG_0003.jpg", "keep"}};

  open();
  finish_tour();
  open_through_dialog(card, "Choose a folder");
  ASSERT_TRUE(m_session->type("12"));
  eventually([&] { return counts() == json::array({1, 1}); });
  ASSERT_EQ(counts(), json::array({1, 1}));

  open_through_dialog(portraits, "Add a folder");
  // Left, the folder's verdicts are on record; then a file that sorts first lands in it (a card still copying).
  const json left = record(card);
  ASSERT_EQ(left["verdicts"], judged) << left.dump();
  copy_into(card, {{"jpeg/burst/burst-1.jpg", "IMG_0001.jpg"}});

  auto row = m_session->wait_for_text("Card", 30s, ".pane");
  ASSERT_TRUE(row) << row.error().message;
  ASSERT_TRUE(m_session->click(*row));
  auto arrived = m_session->wait_for_text("IMG_0001.jpg", 30s, ".pane-files");
  ASSERT_TRUE(arrived) << arrived.error().message;
  EXPECT_EQ(marked("reject"), json::array({"IMG_0002.jpg"}));
  EXPECT_EQ(marked("keep"), json::array({"IMG_0003.jpg"}));
  const json reopened = record_saved_after(card, left["savedAt"]);
  EXPECT_EQ(reopened["verdicts"], judged) << reopened.dump();

  TearDown();
  reopen();
  auto recent = m_session->wait_for_text("Card", 30s, "[aria-label='Recent folders']");
  ASSERT_TRUE(recent) << recent.error().message;
  EXPECT_EQ(record(card)["verdicts"], judged);
  ASSERT_TRUE(m_session->click(*recent));
  ASSERT_TRUE(toast_shows("Restored 2 verdicts from your last session", 30s));
  EXPECT_EQ(marked("reject"), json::array({"IMG_0002.jpg"}));
  EXPECT_EQ(marked("keep"), json::array({"IMG_0003.jpg"}));
}

TEST_F(Cull, LeavesEveryKeyToSettingsWhileItIsOpen) {
  quorvane_test::TempDir scratch;
  const fs::path shoot = scratch / "Delvaro wedding";
  copy_into(shoot, {{"jpeg/burst/burst-1.jpg", "IMG_0001.jpg"},
                    {"jpeg/burst/burst-2.jpg", "IMG_0002.jpg"},
                    {"jpeg/burst/burst-3.jpg", "IMG_0003.jpg"}});

  open();
  finish_tour();
  open_through_dialog(shoot, "Choose a folder");
  const json opened = record_saved_after(shoot, nullptr);
  ASSERT_TRUE(opened.is_object());

  ASSERT_TRUE(m_session->press({keys::kControl, ","}));
  auto settings = m_session->wait_for("[role=dialog][aria-label=Settings]");
  ASSERT_TRUE(settings) << settings.error().message;
  ASSERT_TRUE(m_session->type("212"));
  ASSERT_TRUE(m_session->press({keys::kArrowRight}));
  // Space belongs to the focused switch, not to the photo behind the dialog.
  const std::string advance = "[role=switch][aria-label='Advance after a verdict']";
  run("document.querySelector(arguments[0]).focus();", json::array({advance}));
  ASSERT_TRUE(m_session->press({keys::kSpace}));
  EXPECT_EQ(run("return document.querySelector(arguments[0]).getAttribute('aria-checked');", json::array({advance})), json("false"));
  EXPECT_EQ(run("return document.querySelector('.viewer.zoom') !== null;"), false);
  ASSERT_TRUE(m_session->press({keys::kEscape}));
  ASSERT_TRUE(m_session->wait_gone("[role=dialog]"));

  EXPECT_EQ(counts(), json::array({0, 0}));
  EXPECT_EQ(status(), json::array({"IMG_0001.jpg", "1 / 3"}));
  // Back on the photos, the keys judge again; the next save holds only that verdict.
  ASSERT_TRUE(m_session->type("2"));
  const json saved = record_saved_after(shoot, opened["savedAt"]);
  EXPECT_EQ(saved["verdicts"], json({{"IMG_0001.jpg", "keep"}})) << saved.dump();
}

// The boxes of what the viewer shows that reach out of it, with the viewer's own box first.
constexpr char kOutsideViewer[] = R"JS(
  const viewer = document.querySelector('.viewer').getBoundingClientRect();
  const out = [...document.querySelectorAll('.viewer .stage *')].filter((el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && (r.left < viewer.left - 0.5 || r.top < viewer.top - 0.5 ||
                           r.right > viewer.right + 0.5 || r.bottom > viewer.bottom + 0.5);
  });
  return out.map((el) => el.tagName.toLowerCase() + '.' + [...el.classList].join('.'));
)JS";

// Watches the page for the first change after which the selector `arguments[0]` matches, and records then, in
// `window.__firstDraw`, which of the selectors `arguments[1]` match. The page draws each change in one go, and the
// watcher runs right after it, before anything the native side answers can arrive: it tells what the user sees the
// moment they get there.
constexpr char kWatchFirstDraw[] = R"JS(
  const [ready, probes] = arguments;
  window.__firstDraw = null;
  const observer = new MutationObserver(() => {
    if (!document.querySelector(ready)) return;
    observer.disconnect();
    window.__firstDraw = probes.map((css) => !!document.querySelector(css));
  });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
)JS";

TEST_F(Cull, ShowsWhyAFileWithNoPictureCannotBeShownAndStillTakesAVerdict) {
  quorvane_test::TempDir scratch;
  const fs::path shoot = scratch / "Card";
  copy_into(shoot, {{"jpeg/exposure/normal.jpg", "IMG_0001.jpg"}, {"jpeg/sharpness/sharp.jpg", "IMG_0004.jpg"}});
  // A text file named as a photo, and a RAW file with nothing in it (a card error).
  std::ofstream(shoot / "IMG_0002.jpg") << "not a picture, only text\n";
  std::ofstream(shoot / "IMG_0003.CR3");

  open();
  finish_tour();
  open_through_dialog(shoot, "Choose a folder");
  EXPECT_EQ(status(), json::array({"IMG_0001.jpg", "1 / 4"}));
  // Every photo is listed and counted, the two without a picture too.
  EXPECT_EQ(run("return document.querySelectorAll('.pane-row.is-file').length;"), 4);

  // The filmstrip and the pane's thumbnails hold a quiet tile for each, at a thumbnail's size, and no broken image.
  const std::string failed_thumbs = "return [...document.querySelectorAll('.strip .thumb')]"
                                    ".filter((t) => t.querySelector('.preview-failed')).map((t) => t.getAttribute('aria-label'));";
  eventually([&] { return run(failed_thumbs).size() == 2; });
  EXPECT_EQ(run(failed_thumbs), json::array({"IMG_0002.jpg", "IMG_0003.CR3"}));
  EXPECT_EQ(run("const h = [...document.querySelectorAll('.strip .thumb')].map((t) => t.getBoundingClientRect().height);"
                "return h.every((x) => x === h[0]) && h[0] > 40;"),
            true);
  const std::string broken = "return [...document.querySelectorAll('img')].filter((i) => i.complete && i.naturalWidth === 0)"
                             ".map((i) => i.className || i.parentElement.className);";

  ASSERT_TRUE(m_session->press({keys::kArrowRight}));
  auto notice = m_session->wait_for_text("No preview could be made from this file.", 30s, ".viewer .unreadable");
  ASSERT_TRUE(notice) << notice.error().message;
  EXPECT_EQ(run("return document.querySelector('.viewer .unreadable strong').textContent;"), "Couldn’t read this file");
  EXPECT_EQ(status()[0], "IMG_0002.jpg");
  EXPECT_EQ(run("return document.querySelectorAll('.viewer img, .viewer .verdict-float, .viewer .wayfinder').length;"), 0);
  EXPECT_EQ(run(broken), json::array());
  for (const std::string theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    choose_theme(theme);
    at_both_sizes([&](const std::string& size) {
      EXPECT_EQ(run(kOutsideViewer), json::array());
      shot("desktop-no-preview-" + theme + "-" + size);
    });
  }

  // The verdict keys work on it: rejected, it moves on to the empty RAW file, which says what the scan found.
  ASSERT_TRUE(m_session->type("1"));
  eventually([&] { return counts() == json::array({0, 1}); });
  EXPECT_EQ(counts(), json::array({0, 1}));
  EXPECT_EQ(status(), json::array({"IMG_0003.CR3", "3 / 4"}));
  auto unreadable = m_session->wait_for_text("Couldn’t read this file", 30s, ".viewer .unreadable");
  ASSERT_TRUE(unreadable) << unreadable.error().message;
  EXPECT_EQ(run("return document.querySelectorAll('.viewer img, .viewer .verdict-float').length;"), 0);
  EXPECT_EQ(run(kOutsideViewer), json::array());

  // Back on the first file, its notice shows at once: it is there in the very change that brings the file, with no
  // image asked for to fail first. The pane's grid has the same tiles.
  run(kWatchFirstDraw, json::array({".strip .thumb.current[aria-label^='IMG_0002.jpg']",
                                    json::array({".viewer .unreadable", ".viewer img"})}));
  ASSERT_TRUE(m_session->press({keys::kArrowLeft}));
  eventually([&] { return !run("return window.__firstDraw;").is_null(); });
  EXPECT_EQ(run("return window.__firstDraw;"), json::array({true, false}));
  ASSERT_TRUE(m_session->wait_for_text("No preview could be made from this file.", 5s, ".viewer .unreadable"));
  click("button[aria-label='Thumbnail view']");
  const std::string failed_cells = "return [...document.querySelectorAll('.pane-cell')]"
                                   ".filter((c) => c.querySelector('.preview-failed')).map((c) => c.getAttribute('aria-label'));";
  eventually([&] { return run(failed_cells).size() == 2; });
  EXPECT_EQ(run(failed_cells), json::array({"IMG_0002.jpg", "IMG_0003.CR3"}));
  EXPECT_EQ(run(broken), json::array());
  // Asked for again on this visit, the text file still gives no picture.
  EXPECT_EQ(run("return document.querySelectorAll('.viewer .unreadable').length;"), 1);
  shot("desktop-no-preview-pane-dark");
}

TEST_F(Cull, ShowsThePictureOfAFileThatWasStillBeingCopiedWhenItsPhotoOrTileIsShownAgain) {
  quorvane_test::TempDir scratch;
  const fs::path shoot = scratch / "Copying";
  copy_into(shoot, {{"jpeg/exposure/normal.jpg", "IMG_0001.jpg"}, {"jpeg/sharpness/sharp.jpg", "IMG_0003.jpg"}});
  // The second photo is still being copied: two thirds of it are on the disk, the last written a minute ago (the
  // copy stalled), so the native side remembers its failure until the file changes.
  std::ifstream source(quorvane_test::shared_fixture("jpeg/burst/burst-1.jpg"), std::ios::binary);
  const std::string whole{std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()};
  const std::size_t copied = whole.size() * 2 / 3;
  quorvane_test::write_file(shoot / "IMG_0002.jpg", std::string_view(whole).substr(0, copied));
  fs::last_write_time(shoot / "IMG_0002.jpg", fs::file_time_type::clock::now() - 1min);

  open();
  finish_tour();
  open_through_dialog(shoot, "Choose a folder");
  const std::string failed_thumbs = "return [...document.querySelectorAll('.strip .thumb')]"
                                    ".filter((t) => t.querySelector('.preview-failed')).map((t) => t.getAttribute('aria-label'));";
  eventually([&] { return run(failed_thumbs).size() == 1; });
  ASSERT_EQ(run(failed_thumbs), json::array({"IMG_0002.jpg"}));
  ASSERT_TRUE(m_session->press({keys::kArrowRight}));
  auto notice = m_session->wait_for_text("Couldn’t read this file", 30s, ".viewer .unreadable");
  ASSERT_TRUE(notice) << notice.error().message;
  ASSERT_TRUE(m_session->press({keys::kArrowRight}));
  ASSERT_TRUE(m_session->wait_for(".viewer img.main.is-current", 30s));
  EXPECT_EQ(status(), json::array({"IMG_0003.jpg", "3 / 3"}));

  // The copy completes and, as `cp -p` does, sets the time the copy had: nothing but the file's size and change
  // time tell that it changed.
  const auto dated = fs::last_write_time(shoot / "IMG_0002.jpg");
  std::ofstream(shoot / "IMG_0002.jpg", std::ios::binary | std::ios::app) << std::string_view(whole).substr(copied);
  fs::last_write_time(shoot / "IMG_0002.jpg", dated);

  // The strip's tile stays in view and is not shown anew. The pane's grid draws its tiles anew: the quiet tile at
  // once, then the picture, which the strip's tile takes too.
  const std::string cell = ".pane-cell[aria-label='IMG_0002.jpg']";
  run(kWatchFirstDraw, json::array({cell, json::array({cell + " .preview-failed", cell + " img"})}));
  click("button[aria-label='Thumbnail view']");
  eventually([&] { return !run("return window.__firstDraw;").is_null(); });
  EXPECT_EQ(run("return window.__firstDraw;"), json::array({true, false}));
  const std::string pictured = "return [...document.querySelectorAll(arguments[0])]"
                               ".map((f) => { const i = f.querySelector('img'); return !!i && i.complete && i.naturalWidth > 0; });";
  EXPECT_TRUE(eventually([&] { return run(pictured, json::array({cell})) == json::array({true}); }))
      << run(pictured, json::array({cell})).dump();
  EXPECT_TRUE(eventually([&] { return run(pictured, json::array({".strip .thumb[aria-label='IMG_0002.jpg']"})) == json::array({true}); }));
  EXPECT_EQ(run(failed_thumbs), json::array());

  // Back on the photo: its notice at once, as it was left, then the picture in its place.
  run(kWatchFirstDraw, json::array({".strip .thumb.current[aria-label='IMG_0002.jpg']",
                                    json::array({".viewer .unreadable", ".viewer img.main"})}));
  ASSERT_TRUE(m_session->press({keys::kArrowLeft}));
  eventually([&] { return !run("return window.__firstDraw;").is_null(); });
  EXPECT_EQ(run("return window.__firstDraw;"), json::array({true, false}));
  auto picture = m_session->wait_for(".viewer img.main.is-current", 30s);
  ASSERT_TRUE(picture) << picture.error().message;
  EXPECT_EQ(status(), json::array({"IMG_0002.jpg", "2 / 3"}));
  EXPECT_EQ(run("return [document.querySelector('.viewer img.main').alt, document.querySelectorAll('.viewer .unreadable').length,"
                "document.querySelectorAll('.viewer .verdict-float').length];"),
            json::array({"IMG_0002.jpg", 0, 1}));
  shot("desktop-preview-completed");
}

// The folder rows of the library pane: each block, row and remove button, in list order.
constexpr char kFolderRows[] = R"JS(
  const box = (el) => {
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom];
  };
  return [...document.querySelectorAll('.pane-folders .pane-bin')].map((bin) => ({
    name: bin.querySelector('.pane-name').textContent,
    block: box(bin),
    row: box(bin.querySelector('.pane-row')),
    remove: box(bin.querySelector('.pane-remove')),
  }));
)JS";

TEST_F(Cull, LaysOutEachRecentFolderOnOneRowWithItsRemoveButtonAtTheEnd) {
  quorvane_test::TempDir scratch;
  const std::string names[] = {"Ceremony", "Portraits", "Reception"};
  for (const auto& name : names) copy_into(scratch / name, {{"jpeg/exposure/normal.jpg", "IMG_0001.jpg"}});

  open();
  finish_tour();
  open_through_dialog(scratch / names[0], "Choose a folder");
  open_through_dialog(scratch / names[1], "Add a folder");
  open_through_dialog(scratch / names[2], "Add a folder");

  // Each folder but the open one: one row high with no blank line under it, its remove button inside the row at
  // its right end. Answers the rows as measured.
  auto expect_rows_in_line = [&]() {
    const json rows = run(kFolderRows);
    EXPECT_EQ(rows.size(), 3u) << rows.dump();
    if (rows.size() != 3u) return rows;
    EXPECT_EQ(rows[0]["name"], "Reception");
    EXPECT_TRUE(rows[0]["remove"].is_null());
    for (size_t i = 1; i < rows.size(); ++i) {
      const json& r = rows[i];
      SCOPED_TRACE(r.dump());
      const double top = r["row"][1], bottom = r["row"][3], right = r["row"][2], left = r["row"][0];
      EXPECT_EQ(bottom - top, 28);
      EXPECT_EQ(r["block"], r["row"]);
      if (!r["remove"].is_array()) {
        ADD_FAILURE() << "no remove button";
        continue;
      }
      const double b_left = r["remove"][0], b_top = r["remove"][1], b_right = r["remove"][2], b_bottom = r["remove"][3];
      EXPECT_GE(b_left, left);
      EXPECT_GE(b_top, top);
      EXPECT_LE(b_bottom, bottom);
      EXPECT_LE(b_right, right);
      EXPECT_LE(right - b_right, 4);
    }
    return rows;
  };

  // Hovered, a row trades its count for its remove button, and nothing moves.
  const std::string shown = "const bin = [...document.querySelectorAll('.pane-bin')].find((b) => b.textContent.includes('Portraits'));"
                            "return [getComputedStyle(bin.querySelector('.pane-remove')).opacity,"
                            "        getComputedStyle(bin.querySelector('.pane-count')).visibility];";
  for (const std::string theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    choose_theme(theme);
    at_both_sizes([&](const std::string& size) {
      const json rows = expect_rows_in_line();
      auto portraits = m_session->wait_for_text("Portraits", 30s, ".pane-folders");
      ASSERT_TRUE(portraits) << portraits.error().message;
      ASSERT_TRUE(m_session->hover(*portraits));
      eventually([&] { return run(shown) == json::array({"1", "hidden"}); });
      EXPECT_EQ(run(shown), json::array({"1", "hidden"}));
      EXPECT_EQ(run(kFolderRows), rows);
      // The row's tooltip, its path, comes after a rest; the picture shows it clear of the button.
      auto tip = m_session->wait_for_text((scratch / "Portraits").string(), 30s, "[role=tooltip]");
      EXPECT_TRUE(tip) << tip.error().message;
      shot("desktop-pane-folders-hovered-" + theme + "-" + size);
    });
  }
}

}  // namespace
}  // namespace quorvane::e2e
