#pragma once
// The web-view application shell: one OS-neutral interface; the backend folder
// (linux/) implements it. No toolkit type crosses this header.
//
// Threads: the thread that calls App::run is the UI thread. Builder calls,
// handlers of commands and schemes, and the setup hook run on it. Reply,
// Responder and AppHandle may be used from any thread: their work is posted to
// the UI thread (FIFO) and never runs inline elsewhere.
//
// Answer-once: every page call gets exactly one answer and every scheme request
// exactly one response. A Reply or Responder destroyed unanswered answers for
// its owner ("no reply" / status 500), so no page promise or load ever hangs.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane_cull_engine/result.h"

namespace quorvane::platform {

namespace detail {
struct Core;
struct ReplyState;
struct SchemeTask;
}  // namespace detail

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;  // page path on the app origin, e.g. "index.html"
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  bool resizable = true;
  bool drag_drop = true;
};

/// Cloneable, thread-safe handle to the running application.
class AppHandle {
 public:
  /// Queues `fn` on the UI thread (FIFO; never runs inline).
  void post(std::function<void()> fn) const;

  /// Sends an event to the page; lost when no page listens.
  void emit(std::string event, nlohmann::ordered_json payload) const;

  /// Managed state by type. Start-up manages every type it looks up, so the
  /// lookup cannot fail.
  template <class T>
  T& state() const {
    return *static_cast<T*>(state_ptr(typeid(T)));
  }

  // Window operations by label. Any thread; the actions are posted. Queries
  // wait for the UI thread when called elsewhere (never call them while holding
  // a lock the UI thread takes).
  Result<void> show(std::string_view label) const;
  Result<void> focus(std::string_view label) const;
  Result<bool> is_visible(std::string_view label) const;

 private:
  friend struct detail::Core;
  friend class App;
  explicit AppHandle(std::shared_ptr<detail::Core> core) : m_core(std::move(core)) {}
  void* state_ptr(std::type_index type) const;
  std::shared_ptr<detail::Core> m_core;
};

/// The one answer to a page call.
class Reply {
 public:
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  ~Reply();

  void ok(nlohmann::ordered_json value);
  void err(std::string text);
  bool answered() const;

 private:
  friend struct detail::Core;
  explicit Reply(std::shared_ptr<detail::ReplyState> state);
  std::shared_ptr<detail::ReplyState> m_state;
};

/// A call from the page. `args` is absent when the page sent raw bytes
/// instead of an arguments object.
struct Invocation {
  std::string name;
  std::optional<nlohmann::json> args;
};

/// The handler of the page's own commands: answers true when it took the call
/// (and then answers `reply`, now or later), false to leave it to the shell,
/// which answers "Command <name> not found".
using CommandHandler = std::function<bool(const AppHandle&, Invocation&, Reply&)>;

/// A component operation ("dialog.open", "updater.check", …): the shell
/// checks the grant list and that `args` is an object before it calls the
/// component. The handler answers `reply` or moves it on; one that throws
/// before either is answered with the exception's text.
using ComponentHandler =
    std::function<void(const AppHandle&, std::string_view operation, const nlohmann::json& args, Reply&)>;

struct Component {
  std::string name;  // the part before the dot in operation names
  ComponentHandler handler;
};

/// Whether the page of window `label` may call `operation` ("window.show").
using Permissions = std::function<bool(std::string_view label, std::string_view operation)>;

struct SchemeRequest {
  std::string url;
  std::string method;
  std::string path;   // decoded path, starting with "/"
  std::string query;  // raw text after "?", without it
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<uint8_t> body;
};

/// Answers one scheme request, once, from any thread.
class Responder {
 public:
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) noexcept;
  ~Responder();

  void respond(Response response);

 private:
  friend struct detail::Core;
  explicit Responder(std::shared_ptr<detail::SchemeTask> task);
  std::shared_ptr<detail::SchemeTask> m_task;
};

using SchemeHandler = std::function<void(const AppHandle&, SchemeRequest, Responder)>;

/// What the page origin serves: the bytes and content type for a path, or nothing (404).
struct PageFile {
  std::string content_type;
  std::vector<uint8_t> bytes;
};
using PageServer = std::function<std::optional<PageFile>(std::string_view path)>;

/// Everything the build generates: windows, grants and the page.
struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  Permissions permissions;
  PageServer page;
  /// The default icon of every window: an encoded image (PNG), shown scaled to
  /// `window_icon_size` pixels square; none when empty.
  std::vector<uint8_t> window_icon;
  int window_icon_size = 32;
};

class App;

class AppBuilder {
 public:
  AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;
  ~AppBuilder();

  AppBuilder& component(Component component);
  AppBuilder& setup(std::function<Result<void>(const AppHandle&)> hook);
  /// Adds one value per type; a second value of a type makes build() fail.
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    return manage_erased(typeid(T), std::move(value));
  }
  AppBuilder& register_scheme(std::string scheme, SchemeHandler handler);
  AppBuilder& invoke_handler(CommandHandler handler);

  /// Initialises the toolkit and creates the windows of the context.
  Result<App> build(Context context);

 private:
  AppBuilder& manage_erased(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<detail::Core> m_core;
};

class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  AppHandle handle() const;
  /// Runs the event loop until the last window closes.
  void run();

 private:
  friend class AppBuilder;
  explicit App(std::shared_ptr<detail::Core> core);
  std::shared_ptr<detail::Core> m_core;
};

}  // namespace quorvane::platform
