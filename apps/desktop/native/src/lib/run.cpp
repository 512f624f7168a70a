#include "lib/run.h"

#include <curl/curl.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cull/preview_scheme.h"
#include "cull/state.h"
#include "lib/app_state.h"
#include "lib/context.h"
#include "lib/dispatcher.h"
#include "platform/components.h"
#include "platform/shell.h"
#include "platform/updater.h"

namespace quorvane_lib {
namespace {

using quorvane::platform::AppBuilder;
using quorvane::platform::AppHandle;
using quorvane::platform::Context;

constexpr size_t kContextStack = 8 * 1024 * 1024;
constexpr auto kShowFallback = std::chrono::seconds(2);

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  _exit(101);
}

// Shows "main" when the page has not done so within two seconds.
void show_thread(AppHandle app) {
  std::this_thread::sleep_for(kShowFallback);
  const auto visible = app.is_visible("main");
  if (!visible || *visible) return;
  (void)app.show("main");
  (void)app.focus("main");
}

quorvane::Result<void> setup(const AppHandle& app) {
  try {
    std::thread(show_thread, app).detach();
  } catch (const std::system_error&) {
    return quorvane::fail("failed to spawn thread");
  }
  return {};
}

// Builds the context on a thread of its own with an 8 MiB stack and waits.
Context build_context() {
  struct Job {
    std::optional<Context> context;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        pthread_setname_np(pthread_self(), "context");
        try {
          j->context = context::inner();
        } catch (...) {
          j->context.reset();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (created != 0) die("failed to spawn a thread with an 8 MiB stack for the application context");
  pthread_join(thread, nullptr);
  if (!job.context) die("the generated application context failed during its creation");
  return std::move(*job.context);
}

// Before anything else: the path an update replaces and a relaunch starts, and,
// in a relaunched process, the wait for its predecessor to let go of the
// page's data store.
void prepare_process() {
  namespace updater = quorvane::platform::updater;
  updater::record_installed_program();
  std::vector<std::string> args = updater::process_arguments();
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  updater::wait_for_previous_instance(static_cast<int>(args.size()), argv.data());
}

}  // namespace

void run() {
  prepare_process();
  // Peers that hang up must fail a write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // libcurl's global set-up is not thread-safe: do it before any thread starts.
  curl_global_init(CURL_GLOBAL_DEFAULT);

  AppBuilder builder;
  builder.component(quorvane::platform::dialog_component())
      .component(quorvane::platform::updater_component())
      .component(quorvane::platform::process_component())
      .component(quorvane::platform::credentials_component());
  builder.setup(setup);
  builder.manage(std::make_shared<AppState>());
  builder.manage(std::make_shared<cull::CullState>());
  builder.register_scheme("preview", cull::preview_protocol);
  builder.invoke_handler(dispatch_command);

  Context context = build_context();
  auto app = builder.build(std::move(context));
  if (!app) die("running the application failed: " + app.error().message);
  app->run();
  std::fflush(stdout);
  // Detached workers may still run; nothing is saved at exit.
  _exit(0);
}

}  // namespace quorvane_lib
