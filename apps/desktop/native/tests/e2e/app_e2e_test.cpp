// The real app under the test session's display, driven through WebDriver.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace quorvane::e2e {
namespace {

// Starts the real app for each test with open(), then checks it from two sides: shell commands
// sent with invoke(), whose replies are compared as ["ok", value] or ["err", text], and scripts
// run in the page. Scripts that must wait for a promise or an event go through run_async and
// finish by calling their last argument. What the app does in its own time is polled with
// eventually() or awaited as an element, so few checks rest on a fixed delay. Tests that need
// photos copy fixtures into a temporary folder and open it by command or through the page's folder
// dialog.
class App : public AppTest {
 protected:
  // Compares the whole reply, so a rejected query counts as not visible instead of throwing.
  bool visible() { return invoke("window.is_visible", {{"label", "main"}}) == json::array({"ok", true}); }
};

TEST_F(App, LoadsThePageFromTheEmbeddedTableAndAnswersCommands) {
  open();
  EXPECT_EQ(run("return [location.href, document.title, !!document.getElementById('root')];"),
            json::array({"app://localhost/index.html", "Quorvane", true}));

  // One command and the exact reply it must give; `name` only labels a failure.
  struct Case {
    const char* name;
    std::string command;
    json args;
    json want;
  };
  // Error texts are compared word for word, since the page receives them as plain strings. The
  // rows tell apart a name that is unknown (names are case-sensitive), arguments that do not fit
  // (-1 for an unsigned index, or a missing key) and an operation that exists but is not granted.
  const Case cases[] = {
      {"a UI command", "cull_focus", {{"index", 1}}, json::array({"ok", nullptr})},
      {"an unknown command", "x", json::object(), json::array({"err", "Command x not found"})},
      {"a name in other letter case", "Cull_focus", {{"index", 1}}, json::array({"err", "Command Cull_focus not found"})},
      {"bad arguments reject with the plain text", "cull_focus", {{"index", -1}},
       json::array({"err", "invalid args `index` for command `cull_focus`: invalid value: integer `-1`, expected u64"})},
      {"a task command", "sign_in", json::object(),
       json::array({"err", "invalid args `server` for command `sign_in`: command sign_in missing required key server"})},
      {"an operation the grant list refuses", "window.set_size", {{"label", "main"}},
       json::array({"err", "window.set_size not allowed"})},
      {"a granted window query", "window.title", {{"label", "main"}}, json::array({"ok", "Quorvane"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(invoke(c.command, c.args), c.want);
  }

  // A command name of 10 MB is only an unknown name.
  auto huge = m_session->run_async(
      "const done = arguments[arguments.length - 1]; const name = 'a'.repeat(10 * 1024 * 1024);"
      "window.quorvane.invoke(name, {}).then(() => done('resolved'), e => done(e === 'Command ' + name + "
      "' not found'));");
  ASSERT_TRUE(huge) << huge.error().message;
  // The page compares the 10 MB message itself and returns only a boolean, so the long text never
  // travels back through the driver. Had the command resolved, the value would be the string
  // 'resolved', which fails here too.
  EXPECT_EQ(*huge, true);
}

TEST_F(App, DeliversEventsToListeners) {
  open();
  // The event is emitted only after listen() has resolved, or it could pass before the listener
  // exists. Only the listener calls `done`, so the reply to test.emit alone cannot make the test
  // pass.
  auto got = m_session->run_async(R"JS(
    const done = arguments[arguments.length - 1];
    window.quorvane.listen('cull-progress', e => done(e.payload)).then(() =>
      window.quorvane.invoke('test.emit', {event: 'cull-progress', payload: [3, 7]}));
  )JS");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, json::array({3, 7}));
}

TEST_F(App, PageShowsTheWindowAfterItsFirstRender) {
  open();
  EXPECT_TRUE(eventually([&] { return visible(); }));
}

TEST_F(App, StartUpShowsTheWindowWhenThePageDoesNot) {
  const auto started = std::chrono::steady_clock::now();
  open({"--test-hold-window"});
  // The window is expected to be hidden only if opening took less than 1500 ms. On a slower start
  // it may rightly be showing by now, so the check is skipped; the one below holds either way.
  if (std::chrono::steady_clock::now() - started < 1500ms) {
    EXPECT_FALSE(visible());
  }
  EXPECT_TRUE(eventually([&] { return visible(); }));
}

TEST_F(App, OpensAFolderAndServesItsPreviews) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const fs::path shoot = fs::temp_directory_path() / ("quorvane-e2e-shoot-" + std::to_string(::getpid()));
  fs::create_directories(shoot);
  const fs::path fixtures = fs::path(QUORVANE_SHARED_DIR) / "fixtures/jpeg";
  fs::copy_file(fixtures / "burst/burst-1.jpg", shoot / "a.jpg", fs::copy_options::overwrite_existing);
  fs::copy_file(fixtures / "orientation/orientation-6.jpg", shoot / "b.jpg", fs::copy_options::overwrite_existing);
  open();

  const json opened = invoke("cull_open_folder", {{"path", shoot.string()}});
  ASSERT_EQ(opened[0], "ok") << opened.dump();
  const json& photos = opened[1];
  ASSERT_EQ(photos.size(), 2u);
  EXPECT_EQ(photos[0]["name"], "a.jpg");
  EXPECT_EQ(invoke("cull_focus", {{"index", 1}}), json::array({"ok", nullptr}));

  // The page loads each URL in an image element and reports its natural size.
  const std::string load = R"JS(
    const done = arguments[arguments.length - 1];
    const img = new Image();
    img.onload = () => done([img.naturalWidth, img.naturalHeight]);
    img.onerror = () => done('error');
    img.src = arguments[0];
  )JS";
  std::vector<std::pair<int, int>> sizes;
  // The order fixes what `sizes` holds: 0 is the thumbnail of a.jpg, 1 its display preview, 2 the
  // thumbnail of b.jpg.
  for (const auto& url : {photos[0]["thumbUrl"], photos[0]["displayUrl"], photos[1]["thumbUrl"]}) {
    auto size = m_session->run_async(load, json::array({url}));
    ASSERT_TRUE(size) << size.error().message;
    // A failed load yields the string 'error' instead of a pair, so this must hold before the
    // numbers are read.
    ASSERT_TRUE(size->is_array()) << url << " " << size->dump();
    sizes.emplace_back((*size)[0].get<int>(), (*size)[1].get<int>());
  }
  // A thumbnail's long edge is exactly 256 px, whichever side that is; the display preview must be
  // larger.
  EXPECT_EQ(std::max(sizes[0].first, sizes[0].second), 256);
  EXPECT_GT(std::max(sizes[1].first, sizes[1].second), 256);
  // b.jpg is stored 455 x 640 with EXIF orientation 6: upright it is 640 x 455.
  EXPECT_EQ(sizes[2], (std::pair<int, int>{256, 182}));
  // An address the opened folder did not hand out must end in the image's error handler, not in a
  // picture.
  EXPECT_EQ(m_session->run_async(load, json::array({"preview://localhost/9?s=t&v=1"}))->get<std::string>(), "error");
  fs::remove_all(shoot);
}

TEST_F(App, RunsTheSuggestionPassWithProgress) {
  namespace fs = std::filesystem;
  const fs::path shoot = fs::temp_directory_path() / ("quorvane-e2e-burst-" + std::to_string(::getpid()));
  fs::create_directories(shoot);
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "burst-" + std::to_string(i) + ".jpg";
    fs::copy_file(fs::path(QUORVANE_SHARED_DIR) / "fixtures/jpeg/burst" / name, shoot / name,
                  fs::copy_options::overwrite_existing);
  }
  open();
  // Before a folder is open the pass is refused, which also shows that this start did not inherit
  // one.
  EXPECT_EQ(invoke("cull_run", json::object()), json::array({"err", "no folder open"}));
  ASSERT_EQ(invoke("cull_open_folder", {{"path", shoot.string()}})[0], "ok");

  // Listening starts before the run so that the first report is not missed. The 100 ms after the
  // results let reports still on their way arrive before the listener is removed. A rejected run
  // comes back under `error`, leaving `results` null with size 0, so the size check fails and
  // prints the reason.
  auto run = m_session->run_async(R"JS(
    const done = arguments[arguments.length - 1];
    const progress = [];
    window.quorvane.listen('cull-progress', e => progress.push(e.payload)).then(unlisten =>
      window.quorvane.invoke('cull_run', {}).then(
        results => setTimeout(() => { unlisten(); done({results, progress}); }, 100),
        e => done({error: e})));
  )JS");
  ASSERT_TRUE(run) << run.error().message;
  const json& results = (*run)["results"];
  ASSERT_EQ(results.size(), 5u) << run->dump();
  // The five frames are one burst: each must be flagged, and all must share the first one's group,
  // whatever its value.
  for (const auto& r : results) {
    EXPECT_EQ(r["flag"], "duplicate");
    EXPECT_EQ(r["group"], results[0]["group"]);
  }
  const json& progress = (*run)["progress"];
  // Five photos give seven reports. The first and last are checked by value, the five between them
  // only by number.
  ASSERT_EQ(progress.size(), 7u);
  EXPECT_EQ(progress.front(), json::array({0, 5}));
  EXPECT_EQ(progress.back(), json::array({5, 5}));
  fs::remove_all(shoot);
}

// The page's own road: the desktop data source opens a folder through the
// shell's folder dialog and shows the previews the preview scheme serves.
TEST_F(App, PageOpensAFolderThroughTheDesktopSource) {
  namespace fs = std::filesystem;
  const fs::path shoot = fs::temp_directory_path() / ("quorvane-e2e-page-" + std::to_string(::getpid()));
  fs::create_directories(shoot);
  for (const char* name : {"burst-1.jpg", "burst-2.jpg", "burst-3.jpg"}) {
    fs::copy_file(fs::path(QUORVANE_SHARED_DIR) / "fixtures/jpeg/burst" / name, shoot / name,
                  fs::copy_options::overwrite_existing);
  }
  open();
  finish_tour();
  // The answer has to be in place before the click below, which opens the folder dialog.
  EXPECT_EQ(invoke("test.dialog_answer", {{"path", shoot.string()}}), json::array({"ok", nullptr}));
  auto button = m_session->wait_for_text("Choose a folder");
  ASSERT_TRUE(button) << button.error().message;
  ASSERT_TRUE(m_session->click(*button));

  // The filmstrip's thumbnails (256 px on the long edge), then the viewer's display preview.
  json shown;
  // The result of the wait is ignored on purpose: `shown` keeps the last poll, and the checks
  // below then print what was really on the page. Four entries are expected, three thumbnails and
  // the viewer's image; a missing viewer image is null and an unfinished one has width 0, so both
  // keep the poll going.
  eventually([&] {
    shown = run("return [...document.querySelectorAll('.strip img'), document.querySelector('.viewer img.main')]"
                "  .map(img => img ? [img.getAttribute('src'), img.complete ? img.naturalWidth : 0] : null);");
    return shown.size() == 4 &&
           std::all_of(shown.begin(), shown.end(), [](const json& s) { return s.is_array() && s[1] != 0; });
  });
  ASSERT_EQ(shown.size(), 4u) << shown.dump();
  for (size_t i = 0; i < shown.size(); ++i) {
    ASSERT_TRUE(shown[i].is_array()) << shown.dump();
    EXPECT_TRUE(shown[i][0].get<std::string>().starts_with("preview://localhost/")) << shown[i].dump();
    // Both sides are booleans: entries 0 to 2 must be 256 px wide, and entry 3, the viewer's
    // image, must not be.
    EXPECT_EQ(shown[i][1].get<int>() == 256, i < 3) << shown[i].dump();
  }
  EXPECT_EQ(run("return document.querySelector('.pane-row.is-active .pane-name').textContent;"), shoot.filename().string());
  fs::remove_all(shoot);
}

// Each start has a website-data folder of its own, so what one test saves
// (the finished tour here) never reaches another; a relaunch keeps it.
TEST_F(App, EachStartHasItsOwnLocalStorageUnlessStartedAgainOnPurpose) {
  const auto tour_shows = [&] {
    return m_session->wait_for("[role=dialog][aria-label=Welcome]", 30s).has_value();
  };
  open();
  ASSERT_TRUE(tour_shows());
  finish_tour();
  EXPECT_EQ(run("return localStorage.getItem('quorvane.onboarded');"), "1");
  // Ends the app in the middle of the test so that the next start is a new process; the test
  // framework's own call at the end then closes the last one.
  TearDown();

  open();
  EXPECT_TRUE(tour_shows());
  // getItem gives null for a key that was never saved, which arrives as a JSON null.
  EXPECT_EQ(run("return localStorage.getItem('quorvane.onboarded');"), nullptr);
  // Finishing the tour again saves the mark in this second start's data, which is what reopen()
  // must bring back.
  finish_tour();
  TearDown();

  reopen();
  // Waiting for the page's text first gives the missing dialog below its meaning: before the page
  // has rendered, there would be no dialog either.
  ASSERT_TRUE(m_session->wait_for_text("Cull your shoot", 30s));
  EXPECT_EQ(run("return localStorage.getItem('quorvane.onboarded');"), "1");
  EXPECT_EQ(run("return document.querySelector('[role=dialog]') === null;"), true);
}

// Keys pressed in the real window reach the page's key handling: typed into
// a focused control (Element Send Keys) and sent to the window (actions).
TEST_F(App, KeysPressedInTheWindowReachThePage) {
  namespace fs = std::filesystem;
  quorvane_test::TempDir shoot;
  fs::copy_file(fs::path(QUORVANE_SHARED_DIR) / "fixtures/jpeg/burst/burst-1.jpg", shoot / "burst-1.jpg");
  open();
  finish_tour();
  const std::string sheet = "[role=dialog][aria-label='Keyboard shortcuts']";
  const std::string settings = "[role=dialog][aria-label=Settings]";

  // The workspace's keys work while a folder is open.
  EXPECT_EQ(invoke("test.dialog_answer", {{"path", shoot.path().string()}}), json::array({"ok", nullptr}));
  auto choose = m_session->wait_for_text("Choose a folder", 30s);
  ASSERT_TRUE(choose) << choose.error().message;
  ASSERT_TRUE(m_session->click(*choose));
  // The click only begins opening the folder; waiting for this button holds the keys back until
  // the workspace is there, and gives the first key a control to go to.
  auto button = m_session->wait_for("button[aria-label='Peek at 100%']", 30s);
  ASSERT_TRUE(button) << button.error().message;
  ASSERT_TRUE(m_session->send_keys(*button, "?"));
  auto shown = m_session->wait_for(sheet);
  ASSERT_TRUE(shown) << shown.error().message;
  auto title = m_session->wait_for_text("Reject, then advance", 30s, sheet);
  ASSERT_TRUE(title) << title.error().message;

  // The same key closes the sheet it opened, this time sent to the window and not to an element.
  // Control and comma below toggle the settings in the same way.
  ASSERT_TRUE(m_session->type("?"));
  auto closed = m_session->wait_gone(sheet);
  EXPECT_TRUE(closed) << closed.error().message;

  ASSERT_TRUE(m_session->press({keys::kControl, ","}));
  auto opened = m_session->wait_for(settings);
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(m_session->press({keys::kControl, ","}));
  closed = m_session->wait_gone(settings);
  EXPECT_TRUE(closed) << closed.error().message;
}

TEST_F(App, RefusesNavigationAwayFromTheAppOrigin) {
  open();
  // The page reads its address half a second after asking to leave. Had the navigation gone
  // through, the page and its timer would be gone, so the script could not report the app's
  // address.
  auto where = m_session->run_async(R"JS(
    const done = arguments[arguments.length - 1];
    location.href = 'https://example.com/';
    setTimeout(() => done(location.href), 500);
  )JS");
  ASSERT_TRUE(where) << where.error().message;
  EXPECT_EQ(*where, "app://localhost/index.html");
}

}  // namespace
}  // namespace quorvane::e2e
