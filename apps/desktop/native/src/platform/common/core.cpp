/*
 * Routes calls from the page to their handlers and makes sure each call is answered at most once.
 * A raw message enters Core::on_message, which checks the sender, parses the envelope and passes
 * the call to the app's command handler, the window backend, the event counter or a registered
 * component. Answers travel back through Reply, whose atomic flag lets only the first one through.
 * AppBuilder fills one shared Core before the backend is built, and App and AppHandle then hold
 * that same Core.
 */
#include "platform/common/core.h"

#include <exception>

#include "platform/updater.h"

namespace quorvane::platform {
namespace detail {

bool is_app_origin(std::string_view url) {
  return url.starts_with(kAppOrigin) && url.size() > kAppOrigin.size() && url[kAppOrigin.size()] == '/';
}

std::string ok_envelope(const nlohmann::ordered_json& value) {
  // Texts from files and the network may hold invalid UTF-8; replace rather
  // than fail the answer.
  return nlohmann::ordered_json{{"ok", value}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Error texts can quote outside input such as a command name or an exception message, so invalid
// UTF-8 is replaced here as well; a strict dump would throw while reporting the error.
std::string err_envelope(std::string_view text) {
  return nlohmann::json{{"err", std::string(text)}}.dump(-1, ' ', false,
                                                         nlohmann::json::error_handler_t::replace);
}

#if QUORVANE_TEST_BUILD
// The first matching argument wins, and everything after the first "=" following the name is the
// value: for "path", "--path=a=b" gives "a=b". "--path=" gives an empty string, which is distinct
// from nullopt for an absent option.
std::optional<std::string> test_option(std::string_view name) {
  const std::string prefix = "--" + std::string(name) + "=";
  for (const std::string& arg : updater::process_arguments()) {
    if (arg.starts_with(prefix)) return arg.substr(prefix.size());
  }
  return std::nullopt;
}

// Compares the whole argument, so "--automation=1" does not count as "--automation".
bool test_flag(std::string_view flag) {
  for (const std::string& arg : updater::process_arguments()) {
    if (arg == flag) return true;
  }
  return false;
}
#endif

// Every path either answers `reply`, hands it on, or leaves it to its destructor, which answers
// "no reply". Checks run from the outside in: sender, envelope shape, then the grant for the
// operation.
void Core::on_message(std::string_view raw, std::string_view sender_url, Reply reply) {
  // The bridge script is only injected into the app's own top frame, but the
  // message handler is reachable from any document the view shows.
  if (!is_app_origin(sender_url)) {
    reply.err("calls are only accepted from the app's own page");
    return;
  }
  // With exceptions off, bad JSON comes back as a discarded value. That matters because this line
  // runs before the try block below.
  auto message = nlohmann::json::parse(raw, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object() || !message.contains("cmd") ||
      !message["cmd"].is_string()) {
    reply.err("malformed call: expected {\"cmd\": name, \"args\": object}");
    return;
  }
  Invocation call;
  call.name = message["cmd"].get<std::string>();
  // A message with "bytes" leaves `args` unset, which differs from an empty object: component
  // operations later read it as {}, while the command handler can see that it is absent.
  if (!message.contains("bytes")) {
    call.args = message.contains("args") ? std::move(message["args"]) : nlohmann::json::object();
  }

#if QUORVANE_TEST_BUILD
  // Held before any dispatch or permission check. The raw text and sender are kept so that a
  // release can run the call through this function again from the start.
  if (test_held_names.contains(call.name)) {
    test_held_calls.push_back({call.name, std::string(raw), std::string(sender_url), std::move(reply)});
    return;
  }
#endif

  // Uses shared_from_this, so the Core has to be owned by a shared_ptr. The handle also keeps it
  // alive for the length of the call.
  const AppHandle app = handle();
  try {
    // The first dot separates the two kinds of call: a name without one goes to the app's command
    // handler, and "a.b.c" is component "a" with operation "b.c".
    const auto dot = call.name.find('.');
    if (dot == std::string::npos) {
      // A false result means the handler does not know the name, and the call is then answered as
      // not found.
      if (commands && commands(app, call, reply)) return;
      reply.err("Command " + call.name + " not found");
      return;
    }
#if QUORVANE_TEST_BUILD
    // Seams for the end-to-end tests; they exist only in test builds.
    if (call.name == "test.emit" && call.args) {
      app.emit(call.args->value("event", ""), call.args->value("payload", nlohmann::json()));
      reply.ok(nullptr);
      return;
    }
    if (call.name == "test.dialog_answer" && call.args) {
      test_dialog_answers.push_back(call.args->value("path", nlohmann::json()));
      reply.ok(nullptr);
      return;
    }
    if (call.name == "test.held") {
      nlohmann::json names = nlohmann::json::array();
      for (const auto& held : test_held_calls) names.push_back(held.name);
      reply.ok(std::move(names));
      return;
    }
    if (call.name == "test.hold" && call.args) {
      test_held_names.insert(call.args->value("name", ""));
      reply.ok(nullptr);
      return;
    }
    if (call.name == "test.release" && call.args) {
      const std::string name = call.args->value("name", "");
      // The name is dropped before the replay, otherwise on_message would hold the same calls
      // again.
      test_held_names.erase(name);
      std::deque<HeldCall> waiting;
      // The queue is emptied first because the loop below appends to it. Releasing "a" from a, b,
      // a runs both a calls in order and leaves b waiting.
      std::swap(waiting, test_held_calls);
      for (auto& held : waiting) {
        if (held.name == name) on_message(held.raw, held.sender_url, std::move(held.reply));
        else test_held_calls.push_back(std::move(held));
      }
      reply.ok(nullptr);
      return;
    }
    if (call.name == "test.drag" && call.args) {
      auto fed = backend_test_drag(*this, "main", call.args->value("phase", ""), call.args->value("uriList", ""));
      fed ? reply.ok(nullptr) : reply.err(fed.error().message);
      return;
    }
#endif
    // Component operations: only what the grant list names, for the caller's window.
    const std::string label = "main";
    // Without a permission function everything is refused. This check precedes the component
    // lookup, so an ungranted name gets "not allowed" whether or not such a component exists.
    if (!context.permissions || !context.permissions(label, call.name)) {
      reply.err(call.name + " not allowed");
      return;
    }
    // Both views point into call.name, which must stay unchanged until the handlers below return.
    const std::string_view component = std::string_view(call.name).substr(0, dot);
    const std::string_view operation = std::string_view(call.name).substr(dot + 1);
    const nlohmann::json args = call.args.value_or(nlohmann::json::object());
    // Missing arguments have become {} by now, but an explicit null is not an object and is
    // refused here.
    if (!args.is_object()) {
      reply.err(call.name + " takes its arguments as an object");
      return;
    }
    if (component == "window") {
      const std::string target = args.contains("label") && args["label"].is_string()
                                     ? args["label"].get<std::string>()
                                     : label;
      // A window call may name another window in "label", so the grant is checked again for that
      // target. A label that is not text falls back to the caller's window.
      if (!context.permissions(target, call.name)) {
        reply.err(call.name + " not allowed");
        return;
      }
      backend_window_operation(*this, target, operation, args, std::move(reply));
      return;
    }
    if (component == "event") {
      if (operation == "listen") {
        // fetch_add returns the value before the increment, so the first listener gets id 1 and
        // later ones get distinct ids.
        reply.ok(next_listener.fetch_add(1));
      } else if (operation == "unlisten") {
        reply.ok(nullptr);  // delivery filtering lives in the bridge script
      } else {
        reply.err("Command " + call.name + " not found");
      }
      return;
    }
    // The first component registered under a name takes the call. The handler gets `reply` by
    // reference, so if it throws before answering, the catch below can still report the error.
    for (const auto& c : components) {
      if (c.name == component) {
        c.handler(app, operation, args, reply);
        return;
      }
    }
    reply.err("Command " + call.name + " not found");
  } catch (const std::exception& e) {
    // A reply that was moved away also counts as answered, so an exception after a hand-over adds
    // nothing here; the new owner still holds the duty to answer.
    if (!reply.answered()) reply.err(e.what());
  }
}

}  // namespace detail

// Reply ---------------------------------------------------------------------

Reply::Reply(std::shared_ptr<detail::ReplyState> state) : m_state(std::move(state)) {}
// Moving empties the source's shared_ptr, so the destructor of a moved-from Reply does nothing.
Reply::Reply(Reply&&) noexcept = default;
// The call held so far is answered with "no reply" before its state is replaced, since otherwise
// it could be dropped without an answer. The self-assignment check keeps a live reply from being
// closed that way.
Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (m_state && !m_state->answered.exchange(true)) m_state->deliver(detail::err_envelope("no reply"));
    m_state = std::move(other.m_state);
  }
  return *this;
}
// Last resort for a handler that returns without answering: the page gets an error instead of
// waiting forever.
Reply::~Reply() {
  if (m_state && !m_state->answered.exchange(true)) m_state->deliver(detail::err_envelope("no reply"));
}

// exchange(true) returns the old flag, so when several threads answer at once only one sees false
// and delivers. Later calls to ok or err have no effect.
void Reply::ok(nlohmann::ordered_json value) {
  if (m_state && !m_state->answered.exchange(true)) m_state->deliver(detail::ok_envelope(value));
}

void Reply::err(std::string text) {
  if (m_state && !m_state->answered.exchange(true)) m_state->deliver(detail::err_envelope(text));
}

// An empty Reply reports true because nothing can be delivered through it any more.
bool Reply::answered() const { return !m_state || m_state->answered.load(); }

// Responder -----------------------------------------------------------------

Responder::Responder(std::shared_ptr<detail::SchemeTask> task) : m_task(std::move(task)) {}
Responder::Responder(Responder&&) noexcept = default;
// Follows the same rule as Reply: the request being replaced is finished with an empty 500
// response unless it was already answered.
Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (m_task && !m_task->answered.exchange(true)) m_task->finish(Response{500, {}, {}});
    m_task = std::move(other.m_task);
  }
  return *this;
}
// A request dropped by its handler ends with status 500 rather than staying open.
Responder::~Responder() {
  if (m_task && !m_task->answered.exchange(true)) m_task->finish(Response{500, {}, {}});
}

void Responder::respond(Response response) {
  if (m_task && !m_task->answered.exchange(true)) m_task->finish(std::move(response));
}

// AppHandle -----------------------------------------------------------------

void AppHandle::post(std::function<void()> fn) const { detail::backend_post(std::move(fn)); }

// The payload is turned into text on the calling thread, and the posted function owns that text,
// the event name and a reference to the Core, so nothing depends on the caller's objects when it
// runs later.
void AppHandle::emit(std::string event, nlohmann::ordered_json payload) const {
  std::string json = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  detail::backend_post([core = m_core, event = std::move(event), json = std::move(json)] {
    detail::backend_emit(*core, event, json);
  });
}

// at() throws std::out_of_range for a type that was not registered with the builder.
void* AppHandle::state_ptr(std::type_index type) const { return m_core->states.at(type).get(); }

Result<void> AppHandle::show(std::string_view label) const { return detail::backend_show(*m_core, label); }
Result<void> AppHandle::focus(std::string_view label) const { return detail::backend_focus(*m_core, label); }
Result<bool> AppHandle::is_visible(std::string_view label) const {
  return detail::backend_is_visible(*m_core, label);
}

// AppBuilder ----------------------------------------------------------------

AppBuilder::AppBuilder() : m_core(std::make_shared<detail::Core>()) {}
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;
AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::component(Component component) {
  m_core->components.push_back(std::move(component));
  return *this;
}

AppBuilder& AppBuilder::setup(std::function<Result<void>(const AppHandle&)> hook) {
  m_core->setup = std::move(hook);
  return *this;
}

// emplace keeps the first value when the type is already present. The clash is only recorded here,
// because this chained call returns the builder and cannot report an error; build() turns it into
// a failure.
AppBuilder& AppBuilder::manage_erased(std::type_index type, std::shared_ptr<void> value) {
  if (!m_core->states.emplace(type, std::move(value)).second) {
    m_core->duplicate_states.emplace_back(type.name());
  }
  return *this;
}

// Registering the same scheme again replaces the earlier handler.
AppBuilder& AppBuilder::register_scheme(std::string scheme, SchemeHandler handler) {
  m_core->schemes[std::move(scheme)] = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  m_core->commands = std::move(handler);
  return *this;
}

// Duplicate states are refused before the backend is touched. The context is stored before
// backend_build because the backend receives only the Core.
Result<App> AppBuilder::build(Context context) {
  if (!m_core->duplicate_states.empty()) {
    return fail("state of type " + m_core->duplicate_states.front() + " is managed twice");
  }
  m_core->context = std::move(context);
  if (auto built = detail::backend_build(*m_core); !built) return tl::unexpected(built.error());
  return App(m_core);
}

// App -----------------------------------------------------------------------

App::App(std::shared_ptr<detail::Core> core) : m_core(std::move(core)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

AppHandle App::handle() const { return AppHandle(m_core); }

void App::run() { detail::backend_run(*m_core); }

}  // namespace quorvane::platform
