#pragma once
// A small WebDriver client for end-to-end tests of the real app: starts
// WebKitWebDriver, opens a session that launches our executable, runs scripts
// in the page, finds and waits for elements, clicks and presses keys. Every
// request has a time-out, so a hung driver fails the test instead of hanging CI.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane_cull_engine/result.h"

namespace quorvane::e2e {

class Driver {
 public:
  /// Starts WebKitWebDriver on a free loopback port and waits until it answers.
  /// `env` ("NAME=value") replaces those variables for the driver and the apps it launches.
  static Result<std::unique_ptr<Driver>> start(const std::vector<std::string>& env = {});
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  /// One request; `body` null means GET (or DELETE when `method` says so).
  Result<nlohmann::json> request(const std::string& method, const std::string& path,
                                 const nlohmann::json& body = nullptr,
                                 std::chrono::seconds timeout = std::chrono::seconds(60));

 private:
  Driver(pid_t pid, int port) : m_pid(pid), m_port(port) {}
  pid_t m_pid;
  int m_port;
};

/// An element of the page, as the driver names it.
struct Element {
  std::string id;
};

/// WebDriver's codes for keys that type no character (UTF-8), for `press`,
/// `type` and `send_keys`.
namespace keys {
inline constexpr char kBackspace[] = "\xEE\x80\x83";   // U+E003
inline constexpr char kTab[] = "\xEE\x80\x84";         // U+E004
inline constexpr char kEnter[] = "\xEE\x80\x87";       // U+E007
inline constexpr char kShift[] = "\xEE\x80\x88";       // U+E008
inline constexpr char kControl[] = "\xEE\x80\x89";     // U+E009
inline constexpr char kAlt[] = "\xEE\x80\x8A";         // U+E00A
inline constexpr char kEscape[] = "\xEE\x80\x8C";      // U+E00C
inline constexpr char kSpace[] = "\xEE\x80\x8D";       // U+E00D
inline constexpr char kEnd[] = "\xEE\x80\x90";         // U+E010
inline constexpr char kHome[] = "\xEE\x80\x91";        // U+E011
inline constexpr char kArrowLeft[] = "\xEE\x80\x92";   // U+E012
inline constexpr char kArrowUp[] = "\xEE\x80\x93";     // U+E013
inline constexpr char kArrowRight[] = "\xEE\x80\x94";  // U+E014
inline constexpr char kArrowDown[] = "\xEE\x80\x95";   // U+E015
inline constexpr char kDelete[] = "\xEE\x80\x97";      // U+E017
inline constexpr char kMeta[] = "\xEE\x80\xBD";        // U+E03D
}  // namespace keys

class Session {
 public:
  /// Launches `binary` with `args` under the driver; the app's main view is the session's window.
  static Result<std::unique_ptr<Session>> open(Driver& driver, const std::string& binary,
                                               const std::vector<std::string>& args);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Runs `script` as a function body; its return value is the answer.
  Result<nlohmann::json> run(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  /// Runs `script` with a completion callback as its last argument (`done`).
  Result<nlohmann::json> run_async(const std::string& script,
                                   const nlohmann::json& args = nlohmann::json::array());
  /// Calls window.quorvane.invoke and answers ["ok", value] or ["err", text].
  Result<nlohmann::json> invoke(const std::string& command, const nlohmann::json& args);

  /// The first element that matches the CSS selector `css` now.
  Result<Element> find(const std::string& css);
  /// Waits until an element matches `css`.
  Result<Element> wait_for(const std::string& css, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  /// Waits until a shown element holds `text`: the innermost one whose text
  /// contains it, searched inside the first match of the selector `within`.
  Result<Element> wait_for_text(const std::string& text,
                                std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                const std::string& within = "body");
  /// Waits until nothing matches `css`.
  Result<void> wait_gone(const std::string& css, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  /// Clicks the element's centre. An element that cannot take the click yet
  /// (still fading in, covered, in a window not shown yet) is tried again
  /// until `timeout` has passed.
  Result<void> click(const Element& element, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  /// Clicks the point (`x`, `y`) of the page's viewport, whatever lies there:
  /// a dialog's scrim beside the dialog, which no element's centre reaches.
  Result<void> click_at(int x, int y);
  /// Moves the pointer to the element's centre and leaves it there, as a
  /// mouse resting on it (no button pressed).
  Result<void> hover(const Element& element);
  /// The element's rendered text.
  Result<std::string> text(const Element& element);
  /// Element Send Keys: focuses `element` and types `text` into it (`keys::` codes allowed).
  Result<void> send_keys(const Element& element, const std::string& text);
  /// Key actions to the window: presses the keys of `chord` in order and
  /// releases them in reverse, e.g. {keys::kControl, ","}.
  Result<void> press(const std::vector<std::string>& chord);
  /// Key actions to the window: presses and releases each character of `text` in turn.
  Result<void> type(const std::string& text);
  /// Set Window Rect: resizes the app's window to `width` × `height`.
  Result<void> resize(int width, int height);
  /// Writes a PNG of the window's page to `path`, making its folder when missing.
  Result<void> screenshot(const std::filesystem::path& path);

 private:
  Session(Driver& driver, std::string id) : m_driver(driver), m_id(std::move(id)) {}
  Driver& m_driver;
  std::string m_id;
};

}  // namespace quorvane::e2e
