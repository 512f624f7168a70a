// The folder dialog: GtkFileChooserNative in folder mode, modal to the calling
// window, answered from its response signal so the loop keeps running (no
// nested main loop): the page's other calls and events go on meanwhile.

#include "platform/components.h"
#include "platform/linux/backend.h"

namespace quorvane::platform {
namespace {

using nlohmann::json;

struct OpenDialog {
  std::shared_ptr<detail::Core> core;
  Reply reply;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  open->core->backend->dialog_open = false;
  json answer;  // null: cancelled, closed, or a place that is not a local folder
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (path) answer = path;
  }
  open->reply.ok(std::move(answer));
  g_object_unref(dialog);
}

void open_folder(const std::shared_ptr<detail::Core>& core, const json& args, Reply reply) {
  const json directory = args.value("directory", json(false));
  const json multiple = args.value("multiple", json(false));
  if (!directory.is_boolean() || !multiple.is_boolean()) {
    reply.err("dialog.open takes `directory` and `multiple` as true or false");
    return;
  }
  // The shell offers one kind of dialog: a single existing folder.
  if (!directory.get<bool>() || multiple.get<bool>()) {
    reply.err("dialog.open only chooses a single folder: pass {directory: true, multiple: false}");
    return;
  }
  const auto title = args.find("title");
  if (title != args.end() && !title->is_string()) {
    reply.err("dialog.open takes `title` as text");
    return;
  }
#if QUORVANE_TEST_BUILD
  if (!core->test_dialog_answers.empty()) {
    json answer = std::move(core->test_dialog_answers.front());
    core->test_dialog_answers.pop_front();
    reply.ok(std::move(answer));
    return;
  }
#endif
  detail::Backend& b = *core->backend;
  if (b.dialog_open) {
    reply.err("a folder dialog is already open");
    return;
  }
  detail::BackendWindow* parent = detail::find_window(*core, "main");
  const std::string text = title != args.end() ? title->get<std::string>() : std::string();
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      text.c_str(), parent ? GTK_WINDOW(parent->window) : nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr,
      nullptr);
  GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(as_chooser, FALSE);
  gtk_file_chooser_set_local_only(as_chooser, TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  b.dialog_open = true;
  auto* open = new OpenDialog{core, std::move(reply)};  // freed by on_response
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

Component dialog_component() {
  return {"dialog", [](const AppHandle& app, std::string_view operation, const json& args, Reply& reply) {
            if (operation == "open") {
              open_folder(detail::Core::of(app), args, std::move(reply));
            } else {
              reply.err("Command dialog." + std::string(operation) + " not found");
            }
          }};
}

}  // namespace quorvane::platform
