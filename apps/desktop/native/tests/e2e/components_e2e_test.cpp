// The shell components as the page calls them in the real app: window
// operations and the grant list, the folder dialog, files dropped on the
// window, and window dragging. X input comes from xdotool.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_fixture.h"

extern char** environ;

namespace quorvane::e2e {
namespace {

// xdotool with the given arguments; a bound keeps a stuck X server from hanging the test.
std::string xdotool(const std::string& args) { return shell_output("timeout 10 xdotool " + args); }

struct Rect {
  int x = 0;
  int y = 0;
};

// The top-level X window with exactly this title, once it is shown (empty:
// not within a bound that only a hang exceeds).
std::string window_named(const std::string& title) {
  std::string id;
  eventually([&] {
    const std::string ids = xdotool("search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    id = ids.substr(0, ids.find('\n'));
    return !id.empty();
  });
  return id;
}

Rect position_of(const std::string& window) {
  std::istringstream lines(xdotool("getwindowgeometry --shell " + window));
  Rect r;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("X=")) r.x = std::stoi(line.substr(2));
    if (line.starts_with("Y=")) r.y = std::stoi(line.substr(2));
  }
  return r;
}

class Components : public AppTest {};

TEST_F(Components, ThePageMayCallItsWindowOperationsAndNothingElse) {
  open();
  struct Case {
    const char* name;
    std::string command;
    json want;
  };
  const json main = {{"label", "main"}};
  const Case cases[] = {
      {"show", "window.show", json::array({"ok", nullptr})},
      {"focus", "window.set_focus", json::array({"ok", nullptr})},
      {"visible after show", "window.is_visible", json::array({"ok", true})},
      {"minimize", "window.minimize", json::array({"ok", nullptr})},
      {"toggle maximize", "window.toggle_maximize", json::array({"ok", nullptr})},
      {"toggle back", "window.internal_toggle_maximize", json::array({"ok", nullptr})},
      {"size", "window.set_size", json::array({"err", "window.set_size not allowed"})},
      {"title", "window.set_title", json::array({"err", "window.set_title not allowed"})},
      {"hide", "window.hide", json::array({"err", "window.hide not allowed"})},
      {"plain maximize", "window.maximize", json::array({"err", "window.maximize not allowed"})},
      {"a component nobody granted", "shell.execute", json::array({"err", "shell.execute not allowed"})},
      {"an ungranted operation of a granted component", "dialog.ask", json::array({"err", "dialog.ask not allowed"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(invoke(c.command, main), c.want);
  }
  for (const char* query : {"window.is_maximized", "window.is_minimized", "window.is_focused"}) {
    SCOPED_TRACE(query);
    const json answer = invoke(query, main);
    EXPECT_EQ(answer[0], "ok");
    EXPECT_TRUE(answer[1].is_boolean());
  }
  // Granted names still reach only the window "main".
  EXPECT_EQ(invoke("window.show", {{"label", "other"}}), json::array({"err", "window.show not allowed"}));
  // The page's own commands pass without a grant.
  EXPECT_EQ(invoke("cull_focus", {{"index", 0}}), json::array({"ok", nullptr}));

  // Closing the last window ends the app.
  ASSERT_FALSE(processes_of(QUORVANE_APP_BINARY).empty());
  // The page may be gone before the driver hears back, so the call's own answer is not awaited.
  (void)m_session->run("window.quorvane.invoke('window.close', {label: 'main'});");
  EXPECT_TRUE(eventually([] { return processes_of(QUORVANE_APP_BINARY).empty(); }));
}

TEST_F(Components, EndingTheAppLetsThePageSaveFirst) {
  // The app runs under a wrapper that records its exit status.
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("quorvane-exit-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path wrapper = dir / "run.sh";
  const fs::path status = dir / "status";
  std::ofstream(wrapper) << "#!/bin/sh\n'" << QUORVANE_APP_BINARY << "' \"$@\"\necho $? > '" << status.string()
                         << "'\n";
  fs::permissions(wrapper, fs::perms(0755));

  const struct {
    const char* name;
    const char* script;
    const char* exit_status;
  } ways[] = {
      {"process.exit", "window.quorvane.invoke('process.exit', {code: 3});", "3"},
      {"closing the window", "window.quorvane.invoke('window.close', {label: 'main'});", "0"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    fs::remove(status);
    open({}, wrapper.string());
    // A window that was never shown ignores a request to close it.
    ASSERT_TRUE(wait_until_shown());
    EXPECT_EQ(invoke("process.exit", {{"code", "3"}}),
              json::array({"err", "process.exit takes `code` as a whole number"}));
    // The page saves its state when it is hidden; what it saves must be there at the next start.
    const std::string mark = way.name + std::string(" ") + std::to_string(std::rand());
    run("window.addEventListener('pagehide', () => localStorage.setItem('quorvane.test-saved', arguments[0]));",
        json::array({mark}));
    (void)m_session->run(way.script);  // the page may be gone before the driver hears back
    eventually([&] { return fs::exists(status); });
    std::string code;
    std::ifstream(status) >> code;
    EXPECT_EQ(code, way.exit_status);
    TearDown();

    reopen();
    EXPECT_EQ(run("return localStorage.getItem('quorvane.test-saved');"), mark);
    TearDown();
  }
  fs::remove_all(dir);
}

TEST_F(Components, FolderDialogAnswersTheChosenFolderOrNull) {
  open();
  const json folder_args = {{"directory", true}, {"multiple", false}, {"title", "Choose a shoot folder"}};
  // The test seam stands in for the user's choice.
  EXPECT_EQ(invoke("test.dialog_answer", {{"path", "/home/ana/Shoots/Delvaro"}}), json::array({"ok", nullptr}));
  EXPECT_EQ(invoke("dialog.open", folder_args), json::array({"ok", "/home/ana/Shoots/Delvaro"}));
  EXPECT_EQ(invoke("test.dialog_answer", {{"path", nullptr}}), json::array({"ok", nullptr}));
  EXPECT_EQ(invoke("dialog.open", folder_args), json::array({"ok", nullptr}));
  const json files = {{"directory", false}, {"multiple", false}, {"title", "x"}};
  EXPECT_EQ(invoke("dialog.open", files)[0], "err");
  const json many = {{"directory", true}, {"multiple", true}, {"title", "x"}};
  EXPECT_EQ(invoke("dialog.open", many)[0], "err");

  // The real chooser: shown with the page's title, the app keeps answering
  // while it is open, and closing it answers null.
  start_call("pick", "dialog.open", folder_args);
  const std::string chooser = window_named("Choose a shoot folder");
  ASSERT_FALSE(chooser.empty()) << "no chooser window appeared";
  EXPECT_EQ(invoke("window.title", {{"label", "main"}}), json::array({"ok", "Quorvane"}));
  EXPECT_EQ(invoke("dialog.open", folder_args), json::array({"err", "a folder dialog is already open"}));
  xdotool("windowfocus --sync " + chooser + " key Escape");
  EXPECT_EQ(settle("pick"), json::array({"ok", nullptr}));
}

TEST_F(Components, DroppedFilesReachThePageAsDragEvents) {
  open();
  ASSERT_EQ(run_async(R"JS(
    const done = arguments[arguments.length - 1];
    window.__drags = [];
    Promise.all(['drag-enter', 'drag-over', 'drag-drop', 'drag-leave'].map(name =>
      window.quorvane.listen(name, e => window.__drags.push([e.event, e.payload])))).then(() => done(true));
  )JS"),
            true);
  const std::string shoot = "file:///tmp/Shoot%20%C3%A9t%C3%A9\r\n";
  struct Step {
    const char* phase;
    std::string list;
  };
  const Step steps[] = {
      // A folder dragged in, moved and dropped.
      {"enter", shoot}, {"over", ""}, {"over", ""}, {"drop", shoot},
      // Two files dragged in and out again.
      {"enter", "file:///tmp/a.ARW\r\nfile:///tmp/b.ARW\r\n"}, {"over", ""}, {"leave", ""},
      // A web link is no file: the page hears nothing of it.
      {"enter", "https://example.com/a.jpg\r\n"}, {"over", ""}, {"drop", "https://example.com/a.jpg\r\n"},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(invoke("test.drag", {{"phase", s.phase}, {"uriList", s.list}}), json::array({"ok", nullptr}))
        << s.phase;
  }
  const json empty = {{"paths", json::array()}};
  const json want = json::array({
      json::array({"drag-enter", {{"paths", {"/tmp/Shoot été"}}}}),
      json::array({"drag-over", empty}),
      json::array({"drag-over", empty}),
      json::array({"drag-drop", {{"paths", {"/tmp/Shoot été"}}}}),
      json::array({"drag-enter", {{"paths", {"/tmp/a.ARW", "/tmp/b.ARW"}}}}),
      json::array({"drag-over", empty}),
      json::array({"drag-leave", empty}),
  });
  eventually([&] { return run("return window.__drags;").size() >= want.size(); });
  std::this_thread::sleep_for(200ms);  // nothing more may follow
  EXPECT_EQ(run("return window.__drags;"), want);
  // The view did not open the dropped folder.
  EXPECT_EQ(run("return location.href;"), "app://localhost/index.html");
}

// A real drag from another application (over the X drag-and-drop protocol).
TEST_F(Components, FilesDraggedFromAnotherApplicationReachThePageAndNeverTheView) {
  open();
  ASSERT_FALSE(window_named("Quorvane").empty());
  ASSERT_EQ(run_async(R"JS(
    const done = arguments[arguments.length - 1];
    window.__drags = [];
    Promise.all(['drag-enter', 'drag-over', 'drag-drop', 'drag-leave'].map(name =>
      window.quorvane.listen(name, e => window.__drags.push(e.event + ' ' + JSON.stringify(e.payload.paths)))))
      .then(() => done(true));
  )JS"),
            true);

  std::string source = QUORVANE_DRAG_SOURCE;
  std::string items = "file:///tmp/Shoot%20Delvaro\r\nhttps://example.com/x.jpg\r\n";
  std::string x = "1260";
  std::string y = "100";
  char* argv[] = {source.data(), items.data(), x.data(), y.data(), nullptr};
  pid_t helper = 0;
  ASSERT_EQ(posix_spawn(&helper, source.c_str(), nullptr, nullptr, argv, environ), 0);
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{helper};
  ASSERT_FALSE(window_named("quorvane-drag-source").empty());

  // Each step waits for what it causes, so that a slow machine only makes the
  // drag slower: the source must have started its drag before the pointer
  // leaves it, and the page must have heard one step before the next.
  const auto drags = [&] { return run("return window.__drags;"); };
  const auto heard = [&](const std::string& name) {
    json got;
    eventually([&] {
      got = drags();
      return got.is_array() && std::any_of(got.begin(), got.end(), [&](const json& e) {
               return e.get<std::string>().starts_with(name);
             });
    });
    return got;
  };
  const auto press_on_source = [&] {
    xdotool("mousemove --sync 1310 150 mousedown 1");
    xdotool("mousemove --sync 1290 160");
    return !window_named("quorvane-drag-source dragging").empty();
  };
  const auto move = [](int px, int py) { xdotool("mousemove --sync " + std::to_string(px) + " " + std::to_string(py)); };

  // Press on the source, move into the app window and drop in the middle of it.
  ASSERT_TRUE(press_on_source()) << "the source never started its drag";
  move(1200, 200);
  move(900, 300);
  heard("drag-enter");
  move(700, 400);
  move(650, 420);
  heard("drag-over");
  xdotool("mouseup 1");
  json got = heard("drag-drop");
  ASSERT_GE(got.size(), 3u) << got;
  EXPECT_EQ(got.front(), R"(drag-enter ["/tmp/Shoot Delvaro"])");
  EXPECT_EQ(got.back(), R"(drag-drop ["/tmp/Shoot Delvaro"])");
  for (size_t i = 1; i + 1 < got.size(); ++i) EXPECT_EQ(got[i], "drag-over []") << i;
  EXPECT_EQ(run("return location.href;"), "app://localhost/index.html");
  ASSERT_FALSE(window_named("quorvane-drag-source").empty()) << "the first drag never ended";

  // Into the window and back out: the page hears the leave, and no drop.
  run("window.__drags = [];");
  ASSERT_TRUE(press_on_source()) << "the source never started its second drag";
  move(1100, 300);
  move(900, 300);
  heard("drag-enter");
  move(1100, 300);
  move(1320, 160);
  got = heard("drag-leave");
  xdotool("mouseup 1");
  ASSERT_GE(got.size(), 2u) << got;
  EXPECT_EQ(got.front(), R"(drag-enter ["/tmp/Shoot Delvaro"])");
  EXPECT_EQ(got.back(), "drag-leave []");
  EXPECT_FALSE(window_named("quorvane-drag-source").empty()) << "the second drag never ended";
  EXPECT_EQ(drags(), got) << "nothing comes after the leave";
}

// Drags that start in the page stay the view's own, and a link of the page
// dropped on it does not take the view away from the page.
TEST_F(Components, DraggingThePagesOwnLinkOntoItDoesNotNavigate) {
  open();
  // With the first-run tour on screen the drag often never ends under xdotool
  // (its release is missed); the tour has nothing to do with what is tested.
  finish_tour();
  ASSERT_FALSE(window_named("Quorvane").empty());
  run("const a = document.createElement('a'); a.href = '/elsewhere.html'; a.textContent = 'a link to drag';"
      "a.style.cssText = 'position:fixed;left:100px;top:100px;font-size:40px;z-index:99999;background:#fff';"
      "document.body.appendChild(a);"
      "window.__dnd = []; for (const t of ['dragstart', 'dragend'])"
      "  document.addEventListener(t, () => window.__dnd.push(t), true);");
  const json box = run("const r = document.querySelector('a[href=\"/elsewhere.html\"]').getBoundingClientRect();"
                       "return [Math.round(r.left + 20), Math.round(r.top + r.height / 2)];");
  xdotool("mousemove --sync " + std::to_string(box[0].get<int>()) + " " + std::to_string(box[1].get<int>()) +
          " mousedown 1");
  const auto dnd = [&](size_t count) {
    return eventually([&] { return run("return window.__dnd;").size() >= count; });
  };
  for (int step = 1; step <= 8; ++step) {
    xdotool("mousemove --sync " + std::to_string(box[0].get<int>() + 50 * step) + " " +
            std::to_string(box[1].get<int>() + 30 * step));
    // The rest of the way only counts once the page has started its drag.
    if (step == 1) {
      EXPECT_TRUE(dnd(1)) << "the drag never started";
    }
    std::this_thread::sleep_for(60ms);
  }
  xdotool("mouseup 1");
  EXPECT_TRUE(dnd(2)) << "the drag never ended";
  EXPECT_EQ(run("return location.href;"), "app://localhost/index.html");
  EXPECT_EQ(run("return window.__dnd;"), json::array({"dragstart", "dragend"})) << "the drag took place";
}

TEST_F(Components, StartDraggingMovesTheWindowWhileThePrimaryButtonIsHeld) {
  open();
  EXPECT_EQ(invoke("window.start_dragging", {{"label", "main"}}),
            json::array({"err", "no mouse button is held"}));

  const std::string window = window_named("Quorvane");
  ASSERT_FALSE(window.empty()) << "the main window is not shown";
  const Rect before = position_of(window);
  // What the page's drag areas do: start dragging on a primary press.
  run("document.addEventListener('mousedown', e => {"
      "  if (e.button === 0) window.__calls = {drag: window.quorvane.invoke('window.start_dragging', {label: 'main'})"
      "    .then(v => ['ok', v], e => ['err', e])};"
      "}, true);");
  xdotool("mousemove --sync " + std::to_string(before.x + 600) + " " + std::to_string(before.y + 400) +
               " mousedown 1");
  ASSERT_TRUE(eventually([&] { return run("return !!(window.__calls && window.__calls.drag);") == true; }));
  EXPECT_EQ(settle("drag"), json::array({"ok", nullptr}));
  for (int step = 1; step <= 5; ++step) {
    xdotool("mousemove " + std::to_string(before.x + 600 + 30 * step) + " " +
                 std::to_string(before.y + 400 + 20 * step));
    std::this_thread::sleep_for(50ms);
  }
  xdotool("mouseup 1");
  Rect after;
  eventually([&] {
    after = position_of(window);
    return std::abs(after.x - before.x - 150) <= 2 && std::abs(after.y - before.y - 100) <= 2;
  });
  EXPECT_NEAR(after.x - before.x, 150, 2);
  EXPECT_NEAR(after.y - before.y, 100, 2);
}

}  // namespace
}  // namespace quorvane::e2e
