#pragma once
// Private to the platform layer: the state behind App, AppHandle and the
// builder, shared by the common code and the backend.

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/shell.h"

namespace quorvane::platform::detail {

struct Backend;  // defined by the backend folder

struct ReplyState {
  // Delivers the JSON envelope to the page; called once, from any thread.
  std::function<void(std::string envelope)> deliver;
  std::atomic<bool> answered{false};
};

struct SchemeTask {
  std::function<void(Response)> finish;  // called once, from any thread
  std::atomic<bool> answered{false};
};

struct Core : std::enable_shared_from_this<Core> {
  Core();
  ~Core();

  // Filled by the builder, read-only once the loop runs.
  std::vector<Component> components;
  std::function<Result<void>(const AppHandle&)> setup;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  std::vector<std::string> duplicate_states;
  std::map<std::string, SchemeHandler> schemes;
  CommandHandler commands;
  Context context;
  std::unique_ptr<Backend> backend;

  std::atomic<uint64_t> next_listener{1};

#if QUORVANE_TEST_BUILD
  // Answers that the next folder dialogs give instead of showing the chooser
  // (the "test.dialog_answer" seam). UI thread only.
  std::deque<nlohmann::json> test_dialog_answers;
  // Calls held back ("test.hold"): a command's or a component operation's
  // calls wait, in order, until "test.release" names it, for a test to act
  // while one is under way (a folder dialog left open, a folder that takes
  // long to open); "test.held" names those waiting, for a test to see what
  // the page has asked for. UI thread only.
  struct HeldCall {
    std::string name;
    std::string raw;
    std::string sender_url;
    Reply reply;
  };
  std::set<std::string> test_held_names;
  std::deque<HeldCall> test_held_calls;
#endif

  AppHandle handle() { return AppHandle(shared_from_this()); }
  /// The core behind a handle, for the components of this layer.
  static std::shared_ptr<Core> of(const AppHandle& app) { return app.m_core; }
  static Reply make_reply(std::shared_ptr<ReplyState> state) { return Reply(std::move(state)); }
  static Responder make_responder(std::shared_ptr<SchemeTask> task) { return Responder(std::move(task)); }

  /// One raw message from the page's bridge script, with its sender. Parses
  /// the envelope, refuses foreign senders, gates component operations and
  /// routes the call. Runs on the UI thread.
  void on_message(std::string_view raw, std::string_view sender_url, Reply reply);

  /// The built-in components: window operations and event subscriptions.
  void window_operation(std::string_view label, std::string_view operation, const nlohmann::json& args,
                        Reply reply);
};

/// The page origin every call and every page load must come from.
inline constexpr std::string_view kAppOrigin = "app://localhost";

/// Whether `url` lies on the app origin ("app://localhost/…").
bool is_app_origin(std::string_view url);

/// The envelope the bridge script unpacks: {"ok": value} or {"err": "text"}.
std::string ok_envelope(const nlohmann::ordered_json& value);
std::string err_envelope(std::string_view text);

// Backend entry points (one implementation per OS folder).
void backend_post(std::function<void()> fn);
Result<void> backend_build(Core& core);
void backend_run(Core& core);
void backend_emit(Core& core, const std::string& event, const std::string& payload_json);
void backend_window_operation(Core& core, std::string_view label, std::string_view operation,
                              const nlohmann::json& args, Reply reply);
Result<bool> backend_is_visible(Core& core, std::string_view label);
Result<void> backend_show(Core& core, std::string_view label);
Result<void> backend_focus(Core& core, std::string_view label);
/// Lets every page save its state (waiting a bounded time), closes every
/// window and ends the process with `exit_code` once the loop is left. `held`
/// is never answered: the page's call ends with the process. UI thread.
void backend_quit(Core& core, int exit_code, Reply held);

#if QUORVANE_TEST_BUILD
/// The value of a test-only command-line option "--<name>=<value>".
std::optional<std::string> test_option(std::string_view name);
/// Whether the test-only command-line flag `flag` ("--automation") is present.
bool test_flag(std::string_view flag);
/// Feeds one phase of a drag ("enter", "over", "drop", "leave") with a
/// text/uri-list through the window's drop handling, as a real drag would.
Result<void> backend_test_drag(Core& core, std::string_view label, std::string_view phase,
                               std::string_view uri_list);
#endif

}  // namespace quorvane::platform::detail
