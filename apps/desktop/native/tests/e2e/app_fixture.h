#pragma once
// A fixture for end-to-end tests of the real app: one app session at a time
// under WebDriver, each start with a website-data folder (the page's local
// storage) of its own unless a test starts it again on purpose with the same
// one; page calls as ["ok", value] / ["err", text]; and the X and process
// helpers that look at the app from outside.

#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/waiting.h"
#include "webdriver.h"

namespace quorvane::e2e {

/// Polls `done` until it holds, or for a bound that only a hang exceeds; each
/// look is a round trip to the page or the X server, so looks are paced.
inline bool eventually(const std::function<bool()>& done) {
  return quorvane_test::eventually(done, std::chrono::seconds(30), std::chrono::milliseconds(50));
}

using namespace std::chrono_literals;
using nlohmann::json;

// Only a throwaway test session (a private bus, HOME under /tmp) may have its
// keyring written.
inline bool in_test_session() {
  const char* home = std::getenv("HOME");
  return std::getenv("DBUS_SESSION_BUS_ADDRESS") && home && std::string_view(home).starts_with("/tmp/");
}

// The mode on show; the other one stays mounted, hidden.
inline constexpr char kShown[] = ".mode-host:not(.is-hidden)";

inline std::string within_shown(const std::string& css) { return std::string(kShown) + " " + css; }

class AppTest : public ::testing::Test {
 protected:
  /// Starts the app (`binary`, with "--automation" and `extra`) on a new,
  /// empty website-data folder and waits for its page. `env` ("NAME=value")
  /// sets variables for the app.
  void open(const std::vector<std::string>& extra = {}, const std::string& binary = QUORVANE_APP_BINARY,
            const std::vector<std::string>& env = {}) {
    m_profile = std::make_unique<quorvane_test::TempDir>();
    launch(extra, binary, env);
  }

  /// Starts the app again on the website-data folder of the previous start,
  /// as a relaunch finds it (a new one when there was none). Close the app
  /// first (TearDown) unless it closed itself.
  void reopen(const std::vector<std::string>& extra = {}, const std::string& binary = QUORVANE_APP_BINARY,
              const std::vector<std::string>& env = {}) {
    if (!m_profile) m_profile = std::make_unique<quorvane_test::TempDir>();
    launch(extra, binary, env);
  }

  /// Clicks through the first-run tour, which every new website-data folder
  /// shows: Next on its first three steps, then "Start culling".
  void finish_tour() {
    const std::string tour = "[role=dialog][aria-label=Welcome]";
    auto next = m_session->wait_for_text("Next", 30s, tour);
    ASSERT_TRUE(next) << next.error().message;
    for (int step = 0; step < 3; ++step) {
      auto clicked = m_session->click(*next);
      ASSERT_TRUE(clicked) << clicked.error().message;
    }
    auto start = m_session->wait_for_text("Start culling", 30s, tour);
    ASSERT_TRUE(start) << start.error().message;
    auto clicked = m_session->click(*start);
    ASSERT_TRUE(clicked) << clicked.error().message;
    auto gone = m_session->wait_gone(tour);
    ASSERT_TRUE(gone) << gone.error().message;
  }

  /// Waits until the main window is shown (the page shows it after its first
  /// render); window operations and pointer input before that miss it.
  bool wait_until_shown(std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto shown = m_session->invoke("window.is_visible", {{"label", "main"}});
      if (shown && *shown == json::array({"ok", true})) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
  }

  json invoke(const std::string& command, const json& args = json::object()) {
    auto answer = m_session->invoke(command, args);
    EXPECT_TRUE(answer) << command << ": " << answer.error().message;
    return answer ? *answer : json();
  }

  json run(const std::string& script, const json& args = json::array()) {
    auto answer = m_session->run(script, args);
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : json();
  }

  json run_async(const std::string& script, const json& args = json::array()) {
    auto answer = m_session->run_async(script, args);
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : json();
  }

  /// Starts a page call without waiting; `settle(key)` waits for its ["ok"|"err", value].
  void start_call(const std::string& key, const std::string& command, const json& args = json::object()) {
    run("window.__calls = window.__calls || {};"
        "window.__calls[arguments[0]] = window.quorvane.invoke(arguments[1], arguments[2])"
        "  .then(v => ['ok', v === undefined ? null : v], e => ['err', e]);",
        json::array({key, command, args}));
  }
  json settle(const std::string& key) {
    return run_async("window.__calls[arguments[0]].then(arguments[arguments.length - 1]);", json::array({key}));
  }

  void TearDown() override {
    m_session.reset();
    m_driver.reset();
  }

  /// The website-data folder of the latest start.
  const std::filesystem::path& profile() const { return m_profile->path(); }

  std::unique_ptr<Driver> m_driver;
  std::unique_ptr<Session> m_session;

 private:
  void launch(const std::vector<std::string>& extra, const std::string& binary, const std::vector<std::string>& env) {
    // WebKit keeps local storage under $XDG_DATA_HOME and its caches under
    // $XDG_CACHE_HOME; variables the test sets itself win.
    std::vector<std::string> variables(env);
    for (const auto& [name, folder] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
      const std::string prefix = std::string(name) + "=";
      const bool given = std::any_of(env.begin(), env.end(), [&](const std::string& v) { return v.starts_with(prefix); });
      if (!given) variables.push_back(prefix + (m_profile->path() / folder).string());
    }
    auto driver = Driver::start(variables);
    ASSERT_TRUE(driver) << driver.error().message;
    m_driver = std::move(*driver);
    std::vector<std::string> args{"--automation"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto session = Session::open(*m_driver, binary, args);
    ASSERT_TRUE(session) << session.error().message;
    m_session = std::move(*session);
    const bool loaded = eventually([&] {
      auto ready = m_session->run("return document.readyState === 'complete' && !!window.quorvane;");
      return ready && *ready == true;
    });
    ASSERT_TRUE(loaded) << "the page did not load";
  }

  std::unique_ptr<quorvane_test::TempDir> m_profile;
};

/// The standard output of a shell command line (trailing newline removed).
inline std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

/// A process's command line, one entry per argument (empty once it has ended).
inline std::vector<std::string> command_line(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t start = 0; start < all.size();) {
    const size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    start = end == std::string::npos ? all.size() : end + 1;
  }
  return args;
}

/// The processes whose program (argv[0]) is `program`.
inline std::vector<pid_t> processes_of(const std::string& program) {
  std::vector<pid_t> found;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      const auto args = command_line(pid);
      if (!args.empty() && args.front() == program) found.push_back(pid);
    }
    ::closedir(proc);
  }
  return found;
}

}  // namespace quorvane::e2e
