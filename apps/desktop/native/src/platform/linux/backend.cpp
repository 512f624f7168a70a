// The application, its web views, the bridge, schemes and events on GTK 3 and
// WebKitGTK 4.1. Every GTK and WebKit call happens on the UI thread; workers
// reach it through backend_post (g_idle_add, which always queues).

#include "platform/linux/backend.h"

#include <cstdio>
#include <cstring>
#include <future>

#include <libsoup/soup.h>

#include "platform/linux/body_stream.h"
#include "platform/linux/bridge_script.h"
#include "platform/linux/logs.h"
#include "platform/linux/rendering.h"

namespace quorvane::platform::detail {
namespace {

using linux_backend::GRef;

constexpr char kMessageHandler[] = "quorvane";

// The page does no network I/O of its own: every http(s) and ws(s) load from
// the view is blocked, whatever the page asks for.
constexpr char kBlockNetworkRules[] =
    R"([{"trigger":{"url-filter":"^https?:"},"action":{"type":"block"}},)"
    R"({"trigger":{"url-filter":"^wss?:"},"action":{"type":"block"}}])";

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Bridge ---------------------------------------------------------------------

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* window = static_cast<BackendWindow*>(data);
  Core& core = *window->core;
  WebKitScriptMessageReply* held = webkit_script_message_reply_ref(reply);
  auto state = std::make_shared<ReplyState>();
  // Called once, on whichever thread answers. The envelope goes back as the
  // reply's error text, which WebKit passes to the page as plain text, not as
  // a value: a value must be made in the script context WebKit reads replies
  // in, and WebKit lets that context go after some seconds without a message
  // and makes a new one. A value made in the context of the call, answered
  // after such a pause (a slow service), is read in another one, which
  // corrupts the heap of this process.
  state->deliver = [held](std::string envelope) {
    backend_post([held, envelope = std::move(envelope)] {
      webkit_script_message_reply_return_error_message(held, envelope.c_str());
      webkit_script_message_reply_unref(held);
    });
  };
  Reply answer = Core::make_reply(std::move(state));

  if (!jsc_value_is_string(value)) {
    answer.err("malformed call: expected a JSON string");
    return TRUE;
  }
  // The handler tells no frame apart: the sender is the view's document, and
  // decide-policy keeps subframes and other origins out of the view.
  const char* uri = webkit_web_view_get_uri(window->view);
  g_autofree char* raw = jsc_value_to_string(value);
  core.on_message(raw ? raw : "", uri ? uri : "", std::move(answer));
  return TRUE;
}

// Navigation -----------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // default handling
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const std::string_view target = uri ? uri : "";
  if (is_app_origin(target) || target == "about:blank") return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Schemes ----------------------------------------------------------------------

struct SchemeEntry {
  Core* core;
  std::string name;
};

void finish_request(WebKitURISchemeRequest* request, Response response) {
  const auto size = static_cast<gint64>(response.body.size());
  // The whole body in the turn of the main loop that answers, not one piece per turn.
  GRef<GInputStream> stream = GRef<GInputStream>::adopt(linux_backend::body_stream_new(std::move(response.body)));
  GRef<WebKitURISchemeResponse> answer =
      GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* entry = static_cast<SchemeEntry*>(data);
  Core& core = *entry->core;
  SchemeRequest call;
  call.url = webkit_uri_scheme_request_get_uri(request);
  call.method = webkit_uri_scheme_request_get_http_method(request) ? webkit_uri_scheme_request_get_http_method(request) : "GET";
  call.path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
  if (const auto q = call.url.find('?'); q != std::string::npos) {
    call.query = call.url.substr(q + 1);
    if (const auto hash = call.query.find('#'); hash != std::string::npos) call.query.resize(hash);
  }

  auto held = std::make_shared<GRef<WebKitURISchemeRequest>>(GRef<WebKitURISchemeRequest>::share(request));
  auto task = std::make_shared<SchemeTask>();
  // Called once, often on a worker: the request is WebKit's, so its last
  // reference goes to the UI thread with the answer.
  task->finish = [held](Response response) mutable {
    backend_post([held = std::move(held), response = std::move(response)]() mutable {
      finish_request(held->get(), std::move(response));
    });
  };
  Responder responder = Core::make_responder(std::move(task));

  if (entry->name == "app") {
    // The page origin: served at once from the embedded page.
    const auto file = core.context.page ? core.context.page(call.path) : std::nullopt;
    if (!file) {
      responder.respond(Response{404, {{"Content-Type", "text/plain"}}, {}});
      return;
    }
    responder.respond(Response{200, {{"Content-Type", file->content_type}}, std::move(file->bytes)});
    return;
  }
  core.schemes.at(entry->name)(core.handle(), std::move(call), std::move(responder));
}

// Windows and views ------------------------------------------------------------

void load_page(BackendWindow& w, const WindowConfig& config) {
  const std::string uri = std::string(kAppOrigin) + "/" + config.url;
  webkit_web_view_load_uri(w.view, uri.c_str());
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<BackendWindow*>(data);
  w->window = nullptr;
  w->view = nullptr;
  if (--w->core->backend->open_windows == 0) gtk_main_quit();
}

gboolean on_view_close(WebKitWebView*, gpointer data) {
  auto* w = static_cast<BackendWindow*>(data);
  if (w->window) gtk_widget_destroy(w->window);
  return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<BackendWindow*>(data);
  if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
    if (w->last_press) gdk_event_free(w->last_press);
    w->last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  }
  return FALSE;  // the page still gets the press
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<BackendWindow*>(data);
  if (event->button == GDK_BUTTON_PRIMARY && w->last_press) {
    gdk_event_free(w->last_press);
    w->last_press = nullptr;
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<BackendWindow*>(data)->iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

void on_size_allocate(GtkWidget* widget, GdkRectangle*, gpointer data) {
  auto* w = static_cast<BackendWindow*>(data);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  if (width == w->width && height == w->height) return;
  w->width = width;
  w->height = height;
  backend_emit(*w->core, "window-resized", nlohmann::json{{"width", width}, {"height", height}}.dump());
}

WebKitWebView* make_view(Core& core, BackendWindow& w) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core.backend->context,
                                            "user-content-manager", core.backend->content.get(),
                                            "is-controlled-by-automation", core.backend->automation, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
#if QUORVANE_TEST_BUILD
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  webkit_settings_set_enable_javascript(settings, TRUE);
  if (!linux_backend::can_open_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &w);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &w);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), &w);
  return view;
}

BackendWindow& make_window(Core& core, const WindowConfig& config) {
  auto owned = std::make_unique<BackendWindow>();
  BackendWindow& w = *owned;
  w.core = &core;
  w.label = config.label;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(w.window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  gtk_window_set_resizable(window, config.resizable);
  GdkGeometry geometry{};
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  w.view = make_view(core, w);
  if (config.drag_drop) connect_drop_handling(w);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));  // the window itself stays as configured
  g_signal_connect(w.window, "destroy", G_CALLBACK(on_window_destroy), &w);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_window_delete), &w);
  g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_window_state), &w);
  g_signal_connect(w.window, "size-allocate", G_CALLBACK(on_size_allocate), &w);
  ++core.backend->open_windows;
  core.backend->windows.push_back(std::move(owned));
  if (config.visible) gtk_widget_show(w.window);
  return w;
}


// Automation (test builds): the driver gets the main view instead of a new one.
#if QUORVANE_TEST_BUILD
GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  Core& core = *static_cast<Core*>(data);
  for (auto& w : core.backend->windows) {
    if (w->view && !w->handed_to_automation) {
      w->handed_to_automation = true;
      return GTK_WIDGET(w->view);
    }
  }
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  Core& core = *static_cast<Core*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "quorvane");
  webkit_application_info_set_version(info, 0, 2, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), &core);
}
#endif

// The page shows thousands of large previews one after another. It lets go of
// each picture once it no longer shows or holds it, which keeps the web process
// near what the viewer needs; these limits are the safety net should anything
// else hold pictures (WebKit's own thresholds scale with the machine's memory,
// up to 3 GB). The thresholds are fractions of the limit: above the first the
// process drops caches, above the second everything it can, its compiled
// script included: a stall of up to a second. It is never killed for its
// size: a page gone mid-cull is worse than a large one.
constexpr unsigned kPageMemoryLimitMb = 400;
constexpr double kPageReleaseCaches = 0.5;
constexpr double kPageReleaseAll = 0.7;
// Each check reads the process's whole memory map on the page's main thread,
// 2,000 and more mappings: 20 to 80 ms on a large folder, a frame dropped
// while the filmstrip scrolls and a photo shown late. So no more often than
// WebKit's own default.
constexpr double kPageMemoryPollSeconds = 30;

WebKitWebContext* make_web_context() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, kPageMemoryLimitMb);
  // Each threshold is checked against the others as it is set: kill, strict, then conservative.
  webkit_memory_pressure_settings_set_kill_threshold(memory, 0);
  webkit_memory_pressure_settings_set_strict_threshold(memory, kPageReleaseAll);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, kPageReleaseCaches);
  webkit_memory_pressure_settings_set_poll_interval(memory, kPageMemoryPollSeconds);
  // Otherwise the same as the default context, local storage folder included.
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  return context;
}

struct FilterLoad {
  Core* core;
};

void on_filter_saved(GObject* store, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FilterLoad> load(static_cast<FilterLoad*>(data));
  Core& core = *load->core;
  GError* error = nullptr;
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (filter) {
    webkit_user_content_manager_add_filter(core.backend->content.get(), filter);
    webkit_user_content_filter_unref(filter);
  } else {
    // Navigation stays confined by decide-policy; only subresource blocking is lost.
    g_clear_error(&error);
  }
  g_object_unref(store);
  for (size_t i = 0; i < core.backend->windows.size() && i < core.context.windows.size(); ++i) {
    if (core.backend->windows[i]->view) load_page(*core.backend->windows[i], core.context.windows[i]);
  }
}

}  // namespace

// Entry points -------------------------------------------------------------------

Core::Core() = default;
Core::~Core() = default;

void backend_post(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), delete_posted);
}

void run_on_ui(Core& core, const std::function<void()>& fn) {
  if (std::this_thread::get_id() == core.backend->ui_thread) {
    fn();
    return;
  }
  std::promise<void> done;
  backend_post([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

BackendWindow* find_window(Core& core, std::string_view label) {
  for (auto& w : core.backend->windows) {
    if (w->label == label && w->window) return w.get();
  }
  return nullptr;
}

Result<void> backend_build(Core& core) {
#if !QUORVANE_TEST_BUILD
  // The shipped app writes nothing of its own to the terminal, and neither do
  // its libraries; test builds keep their messages for whoever reads the logs.
  discard_library_logs();
  // Any WebKitGTK program listens for a remote inspector when these are set.
  g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
#endif
  // The program name decides where WebKit keeps the page's local storage:
  // a persistent per-user folder, so preferences survive a relaunch.
  g_set_prgname("quorvane");
  g_set_application_name(core.context.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display");
  follow_desktop_color_scheme();
#if !QUORVANE_TEST_BUILD
  // Past the last start-up failure that the caller reports: WebKit's helper
  // processes, started from here on, print their own messages otherwise.
  silence_standard_error();
#endif

  core.backend = std::make_unique<Backend>();
  Backend& b = *core.backend;
  b.ui_thread = std::this_thread::get_id();
#if QUORVANE_TEST_BUILD
  b.automation = test_flag("--automation");
  if (test_flag("--test-hold-window")) {
    // Lets a test see start-up's own fall-back: the page may not show the window.
    core.context.permissions = [granted = core.context.permissions](std::string_view label, std::string_view op) {
      return op != "window.show" && op != "window.set_focus" && granted(label, op);
    };
  }
#endif
  b.context = make_web_context();

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(b.context);
  webkit_web_context_register_uri_scheme(b.context, "app", on_scheme_request, new SchemeEntry{&core, "app"}, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  for (const auto& [name, handler] : core.schemes) {
    webkit_web_context_register_uri_scheme(b.context, name.c_str(), on_scheme_request, new SchemeEntry{&core, name},
                                           nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  }
#if QUORVANE_TEST_BUILD
  if (b.automation) {
    webkit_web_context_set_automation_allowed(b.context, TRUE);
    g_signal_connect(b.context, "automation-started", G_CALLBACK(on_automation_started), &core);
  }
#endif

  b.content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  const char* allow[] = {"app://localhost/*", nullptr};
  nlohmann::json bridge_options = nlohmann::json::object();
#if QUORVANE_TEST_BUILD
  // Lets end-to-end tests point the page at a fake service on the loopback.
  if (auto url = test_option("test-service-url")) bridge_options["serviceUrl"] = *url;
#endif
  const std::string bridge = linux_backend::bridge_script(bridge_options);
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(b.content.get(), script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(b.content.get(), kMessageHandler, nullptr);

  set_default_window_icon(core.context.window_icon, core.context.window_icon_size);
  for (const auto& config : core.context.windows) make_window(core, config);
  if (!b.windows.empty()) {
    // The content manager is shared, so one handler serves it; the app has one
    // window, whose document is the sender.
    g_signal_connect(b.content.get(), "script-message-with-reply-received::quorvane",
                     G_CALLBACK(on_script_message), b.windows.front().get());
  }

  // The page loads once the network filter is in place.
  g_autofree char* filters = g_build_filename(g_get_user_cache_dir(), "quorvane", "content-filters", nullptr);
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(filters);
  GBytes* rules = g_bytes_new_static(kBlockNetworkRules, sizeof kBlockNetworkRules - 1);
  webkit_user_content_filter_store_save(store, "block-network", rules, nullptr, on_filter_saved,
                                        new FilterLoad{&core});
  g_bytes_unref(rules);

  if (core.setup) {
    // The setup hook runs once the loop is ready, after the windows exist.
    backend_post([&core] {
      if (auto ready = core.setup(core.handle()); !ready) {
        dprintf(startup_error_stream(), "%s\n", ready.error().message.c_str());
        _exit(101);
      }
    });
  }
  return {};
}

void backend_run(Core& core) {
  if (core.backend->open_windows > 0) gtk_main();
  if (const auto code = core.backend->exit_code) {
    std::fflush(stdout);
    _exit(*code);
  }
}

void backend_emit(Core& core, const std::string& event, const std::string& payload_json) {
  for (auto& w : core.backend->windows) {
    if (!w->view) continue;
    const char* uri = webkit_web_view_get_uri(w->view);
    if (!uri || !is_app_origin(uri)) continue;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "e", "s", event.c_str());
    g_variant_dict_insert(&args, "p", "s", payload_json.c_str());
    // Data travels as arguments, never spliced into script text.
    webkit_web_view_call_async_javascript_function(
        w->view, "if (window.__quorvaneDeliver) window.__quorvaneDeliver(e, JSON.parse(p));", -1,
        g_variant_dict_end(&args), nullptr, "app://localhost/", nullptr, nullptr, nullptr);
  }
}

}  // namespace quorvane::platform::detail
