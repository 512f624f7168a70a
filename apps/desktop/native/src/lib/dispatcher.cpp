/*
 * Finds a page command by name in a constant table and runs its body, either directly on the
 * calling thread or as a runtime task that takes over the arguments and the reply. A body reads
 * its arguments with READ, calls the library function behind it and turns the Result into a single
 * reply. Where a thread cannot be started, the code that asked for it answers instead, so the page
 * is not left waiting.
 */
#include "lib/dispatcher.h"

#include <memory>
#include <string_view>

#include "cull/run.h"
#include "cull/send_keepers.h"
#include "cull/session.h"
#include "lib/app_state.h"
#include "lib/args.h"
#include "lib/runtime.h"
#include "lib/service.h"
#include "lib/sign_in.h"
#include "lib/uploader.h"
#include "platform/system.h"

namespace quorvane_lib {
namespace {

using quorvane::Result;
using quorvane::platform::AppHandle;
using quorvane::platform::Invocation;
using quorvane::platform::Reply;
using args::Args;

// Sends a body's outcome: the JSON value, or the error text unchanged.
void answer(Reply& reply, Result<nlohmann::ordered_json> outcome) {
  if (outcome) {
    reply.ok(std::move(*outcome));
  } else {
    reply.err(std::move(outcome.error().message));
  }
}

// Reads the arguments in table order; the first failure is the answer.
#define READ(var, expr)                    \
  auto var = (expr);                        \
  if (!var) {                               \
    reply.err(std::move(var.error().message)); \
    return;                                 \
  }

using TaskBody = void (*)(const AppHandle&, const Args&, Reply&);

// Sends a body's outcome when it has no value of its own: null, or the error text.
void answer_void(Reply& reply, const Result<void>& outcome) {
  if (outcome) {
    reply.ok(nullptr);
  } else {
    reply.err(outcome.error().message);
  }
}

void sign_in(const AppHandle&, const Args& a, Reply& reply) {
  // READ answers and returns on failure, so the code below it may dereference the value unchecked.
  READ(server, args::read_string(a, "server"));
  // The browser wait holds its thread for up to ten minutes.
  auto owned = std::make_shared<Reply>(std::move(reply));
  // The reply is shared because two places may need it: the closure when it runs, and the line
  // below when no thread could be had. The reply parameter has been moved from by now, so only the
  // shared one may be used.
  const auto waiting = runtime::spawn_blocking([server = std::move(*server), owned] {
    answer(*owned, quorvane_lib::sign_in(server, default_sign_in_env()));
  });
  if (!waiting) owned->err(waiting.error().message);
}

void open_url(const AppHandle&, const Args& a, Reply& reply) {
  READ(url, args::read_string(a, "url"));
  // The qualified name matters in these bodies: a bare open_url would find this function itself,
  // not the library's.
  answer_void(reply, quorvane_lib::open_url(*url, quorvane::platform::open_url));
}

void device_status(const AppHandle&, const Args& a, Reply& reply) {
  READ(server, args::read_string(a, "server"));
  READ(key, args::read_string(a, "key"));
  // map converts the success value alone; an error passes through to the page with its text
  // unchanged.
  answer(reply, quorvane_lib::device_status(*server, *key).map([](const DeviceStatus& s) { return to_json(s); }));
}

void rename_device(const AppHandle&, const Args& a, Reply& reply) {
  READ(server, args::read_string(a, "server"));
  READ(key, args::read_string(a, "key"));
  READ(label, args::read_string(a, "label"));
  answer_void(reply, quorvane_lib::rename_device(*server, *key, *label));
}

void set_gallery(const AppHandle&, const Args& a, Reply& reply) {
  READ(server, args::read_string(a, "server"));
  READ(key, args::read_string(a, "key"));
  // The argument's name is also part of the error text, so it must match the page's spelling,
  // camel case included.
  READ(gallery, args::read_string(a, "galleryId"));
  answer_void(reply, quorvane_lib::set_gallery(*server, *key, *gallery));
}

void list_galleries(const AppHandle&, const Args& a, Reply& reply) {
  READ(server, args::read_string(a, "server"));
  READ(key, args::read_string(a, "key"));
  answer(reply, quorvane_lib::list_galleries(*server, *key).map([](const auto& g) { return to_json(g); }));
}

void sign_out(const AppHandle&, const Args& a, Reply& reply) {
  READ(server, args::read_string(a, "server"));
  READ(key, args::read_string(a, "key"));
  answer_void(reply, quorvane_lib::sign_out(*server, *key));
}

void cull_open_folder(const AppHandle& app, const Args& a, Reply& reply) {
  READ(path, args::read_string(a, "path"));
  answer(reply, cull::cull_open_folder(*path, app.state<cull::CullState>()));
}

void cull_run(const AppHandle& app, const Args&, Reply& reply) {
  // Progress goes out as events, apart from the one reply. The handle is captured by value, so the
  // callback does not lean on the reference parameter.
  auto emit = [app](nlohmann::ordered_json progress) { app.emit("cull-progress", std::move(progress)); };
  answer(reply, cull::cull_run(emit, app.state<cull::CullState>()));
}

void cull_send_keepers(const AppHandle& app, const Args& a, Reply& reply) {
  READ(server, args::read_string(a, "server"));
  READ(key, args::read_string(a, "key"));
  // Read last, so a bad server or key is reported before a bad id list.
  READ(ids, args::read_u64_array(a, "ids"));
  auto emit = [app](nlohmann::ordered_json progress) { app.emit("send-progress", std::move(progress)); };
  answer(reply, cull::cull_send_keepers(emit, app.state<cull::CullState>(), *server, *key, *ids)
                    .map([](uint64_t failed) { return nlohmann::ordered_json(failed); }));
}

// UI commands: run here, answered before the dispatcher returns.

void start_uploader(const AppHandle& app, const Args& a, Reply& reply) {
  READ(config, args::read_config(a, "config"));
  UploaderEnv env;
  // Copies the handle into the callback, which therefore does not depend on this call's
  // parameters. The event name comes as a view and is copied into a string for emit.
  env.emit = [app](std::string_view event, nlohmann::ordered_json payload) {
    app.emit(std::string(event), std::move(payload));
  };
  answer_void(reply, quorvane_lib::start_uploader(app.state<AppState>(), *config, env));
}

void stop_uploader(const AppHandle& app, const Args&, Reply& reply) {
  quorvane_lib::stop_uploader(app.state<AppState>());
  // Stopping yields no outcome to report, so the page gets null whatever it sent as arguments.
  reply.ok(nullptr);
}

void cull_focus(const AppHandle& app, const Args& a, Reply& reply) {
  READ(index, args::read_u64(a, "index"));
  // The index is passed on without a range check here; the page gets null in any case.
  cull::cull_focus(*index, app.state<cull::CullState>());
  reply.ok(nullptr);
}

#undef READ

// One table row. When task is false the body runs inside dispatch_command and holds up the calling
// thread, so it has to be short.
struct Command {
  std::string_view name;
  bool task;
  TaskBody body;
};

// The table has static storage, so a task may keep a pointer to its row after dispatch_command has
// returned. A new command needs a row here to be reachable.
constexpr Command kCommands[] = {
    {"sign_in", true, sign_in},
    {"open_url", true, open_url},
    {"device_status", true, device_status},
    {"rename_device", true, rename_device},
    {"set_gallery", true, set_gallery},
    {"list_galleries", true, list_galleries},
    {"sign_out", true, sign_out},
    {"start_uploader", false, start_uploader},
    {"stop_uploader", false, stop_uploader},
    {"cull_open_folder", true, cull_open_folder},
    {"cull_run", true, cull_run},
    {"cull_focus", false, cull_focus},
    {"cull_send_keepers", true, cull_send_keepers},
};

}  // namespace

bool dispatch_command(const AppHandle& app, Invocation& call, Reply& reply) {
  const Command* command = nullptr;
  for (const auto& c : kCommands) {
    if (c.name == call.name) command = &c;  // exact, letter case significant
  }
  // Leaves before anything is moved out of the call or the reply, so the shell can still use both.
  if (!command) return false;

  if (!command->task) {
    // Args only refers to the call's arguments; that holds because the body finishes before this
    // function returns.
    command->body(app, Args{command->name, call.args}, reply);
    return true;
  }
  // The task owns the arguments and the reply; nothing waits for it.
  struct Pending {
    std::optional<nlohmann::json> args;
    Reply reply;
  };
  // Shared by the task and the fallback below, since either may have to answer. From here on the
  // caller's arguments and reply are moved from.
  auto pending = std::make_shared<Pending>(Pending{std::move(call.args), std::move(reply)});
  const auto started = runtime::spawn([app, command, pending] {
    // Args keeps a reference to the pending arguments, and the captured pointer keeps them alive
    // until the body is done.
    command->body(app, Args{command->name, pending->args}, pending->reply);
  });
  // The task was dropped unrun: the page still gets its one answer.
  if (!started) pending->reply.err(started.error().message);
  // Also true when the start failed, because the call has been answered and the shell must not
  // answer it again.
  return true;
}

}  // namespace quorvane_lib
