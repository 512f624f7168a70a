/*
 * Starts WebKitWebDriver as a child process on a loopback port and speaks the WebDriver protocol
 * to it as JSON over HTTP. Every session call is built on Driver::request(), which turns transport
 * errors, non-JSON answers and HTTP error statuses into a failed Result, so callers check results
 * and seldom meet exceptions. The waiting calls wrap one attempt in poll(), which repeats it until
 * it succeeds or time runs out. A Session ends itself through its Driver, so the Driver has to
 * outlive it.
 */
#include "webdriver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <thread>
#include <utility>

#include <httplib.h>

extern char** environ;

namespace quorvane::e2e {
namespace {

using namespace std::chrono_literals;

// A loopback port the kernel just handed out; the driver binds it right after.
int free_port() {
  // The address keeps port 0, which asks the kernel to choose; getsockname() then reads the choice
  // back. The socket never listens and is closed at once, which leaves the port for the driver.
  // Any failure gives -1.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// The key under which the driver names an element in JSON.
constexpr char kElementKey[] = "element-6066-11e4-a52e-4f735466cecf";
constexpr auto kPoll = 50ms;

Result<Element> element_of(const nlohmann::json& value) {
  if (!value.is_object() || !value.contains(kElementKey)) return fail("not an element: " + value.dump());
  return Element{value[kElementKey].get<std::string>()};
}

// The characters of UTF-8 `text`, one string each.
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length: "aé" is 61 C3 A9, so the first step takes one byte and the
    // second, led by C3, takes two. substr() stops at the end of the text, so a character cut
    // short does not read past it.
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.push_back(text.substr(i, length));
    i += length;
  }
  return out;
}

// Polls `attempt` until it succeeds or `timeout` has passed; the last failure
// tells what was waited for.
template <typename T, typename F>
Result<T> poll(std::chrono::milliseconds timeout, F attempt) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The attempt comes before the clock is looked at, so even a zero timeout tries once. An
    // attempt that blocks is not interrupted, and the whole wait can therefore outlast the
    // timeout.
    Result<T> got = attempt();
    if (got || std::chrono::steady_clock::now() >= deadline) return got;
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace

Result<std::unique_ptr<Driver>> Driver::start(const std::vector<std::string>& env) {
  const int port = free_port();
  if (port <= 0) return fail("no free port");
  const std::string port_arg = "--port=" + std::to_string(port);
  char* argv[] = {const_cast<char*>("WebKitWebDriver"), const_cast<char*>("--host=127.0.0.1"),
                  const_cast<char*>(port_arg.c_str()), nullptr};
  // The caller's entries go in first and an inherited one is added only if the caller has none of
  // that name, so HOME=/tmp/x in env replaces the inherited HOME instead of standing beside it.
  std::vector<std::string> variables(env);
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const auto named = [&](const std::string& v) { return entry.substr(0, entry.find('=')) == v.substr(0, v.find('=')); };
    if (std::none_of(env.begin(), env.end(), named)) variables.emplace_back(entry);
  }
  // Under Xvfb the only GL is Mesa's software one, whose driver now and then
  // crashes the web process when WebKit paints on GL from its worker threads.
  // Painting on the CPU avoids it, and costs nothing here, where that GL runs
  // on the CPU anyway. The caller's setting, if any, wins.
  constexpr std::string_view kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING=";
  if (std::none_of(variables.begin(), variables.end(), [&](const std::string& v) { return v.starts_with(kCpuPainting); })) {
    variables.emplace_back(std::string(kCpuPainting) + "1");
  }
  std::vector<char*> envp;
  // These pointers lead into the strings of variables, which must not grow or change from here
  // until the spawn. The list ends with a null pointer, as posix_spawnp() requires.
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "WebKitWebDriver", nullptr, nullptr, argv, envp.data()) != 0) {
    return fail("cannot start WebKitWebDriver");
  }
  // From here the Driver owns the process, so each failing return below also stops it through the
  // destructor.
  std::unique_ptr<Driver> driver(new Driver(pid, port));
  for (int i = 0; i < 100; ++i) {
    if (driver->request("GET", "/status", nullptr, 2s)) return driver;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // waitpid() has already collected the child, and its number may be given to another process;
      // -1 keeps the destructor from signalling it.
      driver->m_pid = -1;
      return fail("WebKitWebDriver exited at start");
    }
    std::this_thread::sleep_for(100ms);
  }
  return fail("WebKitWebDriver did not answer");
}

Driver::~Driver() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  int status = 0;
  // The driver gets about five seconds (50 rounds of 100 ms) to end by itself before it is killed.
  for (int i = 0; i < 50 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
  // If the loop has already collected the child, waitpid() gives -1 here, not 0, and the kill is
  // skipped.
  if (waitpid(m_pid, &status, WNOHANG) == 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
  }
}

Result<nlohmann::json> Driver::request(const std::string& method, const std::string& path,
                                       const nlohmann::json& body, std::chrono::seconds timeout) {
  httplib::Client client("127.0.0.1", m_port);
  client.set_connection_timeout(5s);
  client.set_read_timeout(timeout);
  client.set_write_timeout(timeout);
  // A POST without a body still sends {}, because WebDriver expects a JSON object with every POST.
  httplib::Result res = method == "GET"      ? client.Get(path)
                        : method == "DELETE" ? client.Delete(path)
                                             : client.Post(path, body.is_null() ? "{}" : body.dump(), "application/json");
  if (!res) return fail(method + " " + path + ": " + httplib::to_string(res.error()));
  // With exceptions turned off, text that is not JSON comes back as a discarded value. Parsing
  // comes before the status check because WebDriver describes its errors in JSON too, and that
  // description goes into the message.
  auto answer = nlohmann::json::parse(res->body, nullptr, false);
  if (answer.is_discarded()) return fail(method + " " + path + ": not JSON: " + res->body.substr(0, 200));
  if (res->status >= 400) return fail(method + " " + path + ": " + answer.dump().substr(0, 500));
  // WebDriver wraps each result in a "value" member; an answer without one counts as null.
  return answer.value("value", nlohmann::json());
}

Result<std::unique_ptr<Session>> Session::open(Driver& driver, const std::string& binary,
                                               const std::vector<std::string>& args) {
  const nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
  // The driver launches the app as its browser before it answers, so this request covers the app's
  // whole start and has a longer limit.
  auto created = driver.request("POST", "/session", capabilities, 90s);
  if (!created) return tl::unexpected(created.error());
  const std::string id = created->value("sessionId", "");
  if (id.empty()) return fail("no session id");
  return std::unique_ptr<Session>(new Session(driver, id));
}

// A destructor has no way to report a failure, so the answer is dropped. The driver must still be
// running at this point.
Session::~Session() { (void)m_driver.request("DELETE", "/session/" + m_id, nullptr, 30s); }

Result<nlohmann::json> Session::run(const std::string& script, const nlohmann::json& args) {
  return m_driver.request("POST", "/session/" + m_id + "/execute/sync", {{"script", script}, {"args", args}});
}

// WebDriver adds a callback after the given arguments, and the call ends when the script calls it.
// That is why scripts take arguments[arguments.length - 1] as done.
Result<nlohmann::json> Session::run_async(const std::string& script, const nlohmann::json& args) {
  return m_driver.request("POST", "/session/" + m_id + "/execute/async", {{"script", script}, {"args", args}});
}

// A command the page rejects is still a successful Result, holding ["err", reason]; a failed
// Result means the script itself did not get through. An undefined answer is turned into null,
// since JSON has no undefined.
Result<nlohmann::json> Session::invoke(const std::string& command, const nlohmann::json& args) {
  return run_async(
      "const done = arguments[arguments.length - 1];"
      "window.quorvane.invoke(arguments[0], arguments[1])"
      "  .then(v => done(['ok', v === undefined ? null : v]), e => done(['err', e]));",
      nlohmann::json::array({command, args}));
}

Result<Element> Session::find(const std::string& css) {
  auto found = m_driver.request("POST", "/session/" + m_id + "/element", {{"using", "css selector"}, {"value", css}});
  if (!found) return fail("no element matches " + css + ": " + found.error().message);
  return element_of(*found);
}

Result<Element> Session::wait_for(const std::string& css, std::chrono::milliseconds timeout) {
  return poll<Element>(timeout, [&] { return find(css); });
}

// Returns the innermost shown element holding the text: for a button with a span reading "Send",
// both hold it, and the span is chosen because none of its children does. A click there still
// bubbles up to the button. The root is looked up anew on each attempt, so it may appear during
// the wait as well.
Result<Element> Session::wait_for_text(const std::string& text, std::chrono::milliseconds timeout,
                                       const std::string& within) {
  // innerText leaves out what is not rendered, so text in a hidden screen does not count.
  static constexpr char kFind[] = R"JS(
    const [text, within] = arguments;
    const root = document.querySelector(within);
    if (!root) return null;
    const holds = (e) => typeof e.innerText === 'string' && e.getClientRects().length > 0 && e.innerText.includes(text);
    const all = [root, ...root.querySelectorAll('*')].filter(holds);
    return all.find((e) => ![...e.children].some(holds)) || null;
  )JS";
  return poll<Element>(timeout, [&]() -> Result<Element> {
    auto found = run(kFind, nlohmann::json::array({text, within}));
    if (!found) return tl::unexpected(found.error());
    if (found->is_null()) return fail("no shown element holds \"" + text + "\" within " + within);
    return element_of(*found);
  });
}

// Gone means out of the document: an element that is merely hidden still matches and keeps the
// wait going.
Result<void> Session::wait_gone(const std::string& css, std::chrono::milliseconds timeout) {
  return poll<void>(timeout, [&]() -> Result<void> {
    auto gone = run("return document.querySelector(arguments[0]) === null;", nlohmann::json::array({css}));
    if (!gone) return tl::unexpected(gone.error());
    if (*gone != true) return fail("an element still matches " + css);
    return {};
  });
}

// A refused click is tried again, which gets past a moment when something else covers the element,
// and the first accepted one ends the loop. The element is not looked up again, so one that the
// page has replaced goes on failing until the timeout.
Result<void> Session::click(const Element& element, std::chrono::milliseconds timeout) {
  return poll<void>(timeout, [&]() -> Result<void> {
    auto clicked = m_driver.request("POST", "/session/" + m_id + "/element/" + element.id + "/click",
                                    nlohmann::json::object());
    if (!clicked) return tl::unexpected(clicked.error());
    return {};
  });
}

Result<void> Session::click_at(int x, int y) {
  const nlohmann::json steps = nlohmann::json::array({
      {{"type", "pointerMove"}, {"duration", 0}, {"origin", "viewport"}, {"x", x}, {"y", y}},
      {{"type", "pointerDown"}, {"button", 0}},
      {{"type", "pointerUp"}, {"button", 0}},
  });
  const nlohmann::json mouse = {
      {"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}}, {"actions", steps}};
  auto clicked = m_driver.request("POST", "/session/" + m_id + "/actions", {{"actions", nlohmann::json::array({mouse})}});
  (void)m_driver.request("DELETE", "/session/" + m_id + "/actions");
  // The result is looked at after the release above, so a button left down by a half-done sequence
  // is let go on failure too.
  if (!clicked) return tl::unexpected(clicked.error());
  return {};
}

Result<void> Session::hover(const Element& element) {
  // With an element as origin, the offsets count from its centre, so 0, 0 points at its middle.
  const nlohmann::json move = {
      {"type", "pointerMove"}, {"duration", 0}, {"origin", {{kElementKey, element.id}}}, {"x", 0}, {"y", 0}};
  const nlohmann::json mouse = {{"type", "pointer"},
                                {"id", "mouse"},
                                {"parameters", {{"pointerType", "mouse"}}},
                                {"actions", nlohmann::json::array({move})}};
  const nlohmann::json body = {{"actions", nlohmann::json::array({mouse})}};
  // No release afterwards: nothing is held, and the pointer is meant to stay where it is.
  auto moved = m_driver.request("POST", "/session/" + m_id + "/actions", body);
  if (!moved) return tl::unexpected(moved.error());
  return {};
}

Result<std::string> Session::text(const Element& element) {
  auto got = m_driver.request("GET", "/session/" + m_id + "/element/" + element.id + "/text");
  if (!got) return tl::unexpected(got.error());
  if (!got->is_string()) return fail("element text is not text: " + got->dump());
  return got->get<std::string>();
}

// These keys go to the given element, while press() and type() send theirs to whatever has the
// focus.
Result<void> Session::send_keys(const Element& element, const std::string& text) {
  auto sent = m_driver.request("POST", "/session/" + m_id + "/element/" + element.id + "/value", {{"text", text}});
  if (!sent) return tl::unexpected(sent.error());
  return {};
}

namespace {

Result<void> perform_keys(Driver& driver, const std::string& session, const nlohmann::json& steps) {
  const nlohmann::json body = {
      {"actions", nlohmann::json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}})}};
  auto done = driver.request("POST", "/session/" + session + "/actions", body);
  // Nothing may stay held for the next call, whether or not these went through.
  (void)driver.request("DELETE", "/session/" + session + "/actions");
  if (!done) return tl::unexpected(done.error());
  return {};
}

}  // namespace

Result<void> Session::press(const std::vector<std::string>& chord) {
  nlohmann::json steps = nlohmann::json::array();
  for (const auto& key : chord) steps.push_back({{"type", "keyDown"}, {"value", key}});
  // Keys are let go in reverse order: Control and a comma become Control down, comma down, comma
  // up, Control up, so the modifier is held around the whole key press.
  for (auto key = chord.rbegin(); key != chord.rend(); ++key) steps.push_back({{"type", "keyUp"}, {"value", *key}});
  return perform_keys(m_driver, m_id, steps);
}

Result<void> Session::type(const std::string& text) {
  nlohmann::json steps = nlohmann::json::array();
  // Split by character and not by byte, because a WebDriver key value must be one whole character.
  // Each is released before the next goes down, so a doubled letter counts as two presses.
  for (const auto& key : characters(text)) {
    steps.push_back({{"type", "keyDown"}, {"value", key}});
    steps.push_back({{"type", "keyUp"}, {"value", key}});
  }
  return perform_keys(m_driver, m_id, steps);
}

namespace {

// Standard base64 as WebDriver sends screenshots; anything outside the alphabet ends the data.
std::string from_base64(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const auto at = kAlphabet.find(c);
    if (at == std::string_view::npos) break;
    // Each letter adds six bits, and a byte is taken off the top once eight are there. For "TWFu",
    // T (19) and W (22) make 1238 in 12 bits; shifted right by 4 that is 77, the letter M, and the
    // 4 bits left over begin the next byte. Older bits stay above and are masked off.
    bits = (bits << 6) | static_cast<uint32_t>(at);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return out;
}

}  // namespace

Result<void> Session::resize(int width, int height) {
  auto rect = m_driver.request("POST", "/session/" + m_id + "/window/rect", {{"width", width}, {"height", height}});
  if (!rect) return tl::unexpected(rect.error());
  return {};
}

Result<void> Session::screenshot(const std::filesystem::path& path) {
  // Drawn without compositing (a machine without a GPU, as under Xvfb), the
  // page is pictured at its next paint, and a page at rest never paints: a
  // change that shows nothing keeps paints coming until the picture is taken.
  (void)run(
      "window.__quorvaneShot = setInterval(() => {"
      "  const style = document.body.style;"
      "  style.outline = style.outline ? '' : '1px solid transparent';"
      "}, 50); return true;");
  auto shot = m_driver.request("GET", "/session/" + m_id + "/screenshot");
  (void)run("clearInterval(window.__quorvaneShot); document.body.style.outline = ''; return true;");
  // Checked after the timer has been stopped and the outline cleared, so a failed picture does not
  // leave the page repainting.
  if (!shot) return tl::unexpected(shot.error());
  if (!shot->is_string()) return fail("screenshot is not text: " + shot->dump().substr(0, 200));
  std::error_code error;
  // An error here is not reported by itself: without the folder the file cannot be opened, and the
  // check after writing reports that.
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream file(path, std::ios::binary);
  file << from_base64(shot->get<std::string>());
  if (!file) return fail("could not write " + path.string());
  return {};
}

}  // namespace quorvane::e2e
