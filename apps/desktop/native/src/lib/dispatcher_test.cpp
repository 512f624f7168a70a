/*
 * Drives dispatch_command with a fresh core for each call and compares the exact envelope the page
 * would receive. The helper call() hooks a promise to the reply and waits on it, so commands that
 * answer at once and those that answer from a task are tested the same way. Refused thread starts
 * are staged in separate processes, while argument errors and unknown names run as plain tables.
 * The last test skips the dispatcher and checks the config reader directly.
 */
#include "lib/dispatcher.h"

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "cull/state.h"
#include "lib/app_state.h"
#include "lib/args.h"
#include "platform/common/core.h"
#include "support/own_process.h"
#include "support/thread_starts.h"

namespace quorvane_lib {
namespace {

using namespace std::chrono_literals;
using quorvane::platform::Invocation;
using quorvane::platform::detail::Core;
using quorvane::platform::detail::ReplyState;

// The envelope stays empty when the call was not handled or no answer came in time, so a lost
// answer fails the text comparison.
struct Outcome {
  bool handled = false;
  std::string envelope;  // what the page's bridge receives
};

// Dispatches one call the way the shell does and waits for its one answer.
Outcome call(std::string name, std::optional<nlohmann::json> args) {
  auto core = std::make_shared<Core>();
  // Command bodies look up their state by type, so both types must be registered before the
  // dispatch. Fresh objects for each call mean that no session or uploader carries over between
  // cases.
  core->states.emplace(typeid(cull::CullState), std::make_shared<cull::CullState>());
  core->states.emplace(typeid(AppState), std::make_shared<AppState>());
  auto state = std::make_shared<ReplyState>();
  // Shared with the deliver hook, which may run on a task's thread and can outlast this function
  // when the wait gives up.
  auto delivered = std::make_shared<std::promise<std::string>>();
  auto count = std::make_shared<std::atomic<int>>(0);
  state->deliver = [delivered, count](std::string envelope) {
    // A promise accepts one value and throws on a second, so later deliveries are only counted and
    // then show up in the check below.
    if (count->fetch_add(1) == 0) delivered->set_value(std::move(envelope));
  };
  auto reply = Core::make_reply(state);
  Invocation invocation{std::move(name), std::move(args)};
  Outcome out;
  out.handled = dispatch_command(core->handle(), invocation, reply);
  // An unhandled call has no answer to wait for; going on would sit out the whole time limit.
  if (!out.handled) return out;
  auto answer = delivered->get_future();
  if (answer.wait_for(120s) != std::future_status::ready) return out;  // the bound only catches a lost answer
  out.envelope = answer.get();
  EXPECT_EQ(count->load(), 1) << "answered more than once";
  return out;
}

// Built with the JSON library so that quotes inside a text are escaped as in the real envelope:
// string "2" becomes string \"2\".
std::string err(std::string_view text) { return nlohmann::json{{"err", text}}.dump(); }
std::string ok_null() { return R"({"ok":null})"; }

nlohmann::json j(std::string_view text) { return nlohmann::json::parse(text); }

// A refused thread start can only be staged where no idle worker of the
// process's pools would take the task without one: each case runs in a
// process of its own.
TEST(Dispatcher, ATaskThatCannotGetAThreadIsAnsweredWithAnError) {
  struct Case {
    const char* name;
    std::string command;
    nlohmann::json args;
    int allowed;  // thread starts that succeed before the one refused
  };
  // The two rows reach different fallbacks. With no start allowed, dispatch_command answers for
  // the task; with one allowed, the sign_in body runs and answers for its blocking wait. Both must
  // give the same text.
  const Case cases[] = {
      // The command's task: no worker thread.
      {"command task", "open_url", j(R"({"url": "https://example.com"})"), 0},
      // Sign-in's wait: its worker runs, the blocking thread for the wait does not.
      {"sign-in wait", "sign_in", j(R"({"server": "http://127.0.0.1:9"})"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quorvane_test::expect_in_own_process([&]() -> std::string {
      // Refuses one thread start after the allowed number have succeeded. It has to exist before
      // the dispatch, or the worker could start unhindered.
      quorvane_test::RefusedThreadStarts refusal(1, c.allowed);
      const Outcome out = call(c.command, c.args);
      const int refused = refusal.stop();
      // An empty string means the case passed; any other text describes what went wrong. The
      // refusal count is checked too, so an error that arose without the staged refusal does not
      // pass.
      if (refused == 1 && out.handled && out.envelope == err("failed to spawn thread")) return "";
      return "refused " + std::to_string(refused) + " thread starts; answered " + out.envelope;
    });
  }
}

TEST(Dispatcher, AnswersEachCallExactlyOnceWithTheExactText) {
  struct Case {
    const char* name;
    std::string command;
    std::optional<nlohmann::json> args;  // nullopt: a bytes payload
    std::string want;
  };
  const std::string bad_config = "invalid args `config` for command `start_uploader`: ";
  const std::string bad_index = "invalid args `index` for command `cull_focus`: ";
  // Several rows fix an order, not just a text. A wrong label with no server reports the server,
  // since arguments are read in the body's order. In a config, a key of the wrong type is reported
  // before the missing server, and a bad folder before a bad server; the JSON library keeps object
  // keys sorted, which puts folder first. The index 18446744073709551615 is 2^64 - 1, the largest
  // u64, and must be read without loss. The "Folder not found." row shows that a config without a
  // folder gets past the reader and fails in the command itself.
  const Case cases[] = {
      {"missing key", "sign_in", j("{}"),
       err("invalid args `server` for command `sign_in`: command sign_in missing required key server")},
      {"bytes payload", "sign_in", std::nullopt,
       err("invalid args `server` for command `sign_in`: command sign_in expected a value for key server but "
           "the IPC call used a bytes payload")},
      {"wrong type", "open_url", j(R"({"url": 5})"),
       err("invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string")},
      {"arguments read in table order", "rename_device", j(R"({"label": 1})"),
       err("invalid args `server` for command `rename_device`: command rename_device missing required key server")},
      {"later argument", "set_gallery", j(R"({"server": "s", "key": "k"})"),
       err("invalid args `galleryId` for command `set_gallery`: command set_gallery missing required key "
           "galleryId")},
      {"stop ignores its arguments", "stop_uploader", j(R"({"anything": [1, 2]})"), ok_null()},
      {"focus without a session", "cull_focus", j(R"({"index": 3})"), ok_null()},
      {"focus at the largest index", "cull_focus", j(R"({"index": 18446744073709551615})"), ok_null()},
      {"negative index", "cull_focus", j(R"({"index": -1})"),
       err(bad_index + "invalid value: integer `-1`, expected u64")},
      {"fractional index", "cull_focus", j(R"({"index": 1.5})"),
       err(bad_index + "invalid type: floating point `1.5`, expected u64")},
      {"index as text", "cull_focus", j(R"({"index": "2"})"),
       err(bad_index + "invalid type: string \"2\", expected u64")},
      {"ids not an array", "cull_send_keepers", j(R"({"server": "s", "key": "k", "ids": 3})"),
       err("invalid args `ids` for command `cull_send_keepers`: invalid type: integer `3`, expected a sequence")},
      {"negative id", "cull_send_keepers", j(R"({"server": "s", "key": "k", "ids": [1, -2]})"),
       err("invalid args `ids` for command `cull_send_keepers`: invalid value: integer `-2`, expected u64")},
      {"config: server missing", "start_uploader", j(R"({"config": {}})"), err(bad_config + "missing field `server`")},
      {"config: key missing", "start_uploader", j(R"({"config": {"server": "s"}})"),
       err(bad_config + "missing field `key`")},
      {"config: key type before missing server", "start_uploader", j(R"({"config": {"key": 5}})"),
       err(bad_config + "invalid type: integer `5`, expected a string")},
      {"config: folder type first", "start_uploader", j(R"({"config": {"server": 1, "folder": false}})"),
       err(bad_config + "invalid type: boolean `false`, expected a string")},
      {"config: short array", "start_uploader", j(R"({"config": ["s"]})"),
       err(bad_config + "invalid length 1, expected struct Config with 3 elements")},
      {"config: empty array", "start_uploader", j(R"({"config": []})"),
       err(bad_config + "invalid length 0, expected struct Config with 3 elements")},
      {"config: long array", "start_uploader", j(R"({"config": ["s", "k", "f", "x"]})"),
       err(bad_config + "invalid length 4, expected fewer elements in array")},
      {"config: array element type", "start_uploader", j(R"({"config": ["s", 2]})"),
       err(bad_config + "invalid type: integer `2`, expected a string")},
      {"config: neither object nor array", "start_uploader", j(R"({"config": "s"})"),
       err(bad_config + "invalid type: string \"s\", expected struct Config")},
      {"config without a folder reads an empty one", "start_uploader", j(R"({"config": {"server": "s", "key": "k"}})"),
       err("Folder not found.")},
      {"a command's own failure passes unchanged", "open_url", j(R"({"url": "ftp://x"})"), err("not a web URL")},
      {"sending without a session", "cull_send_keepers", j(R"({"server": "s", "key": "k", "ids": [0]})"),
       err("no folder open")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = call(c.command, c.args);
    // Handled stays true for failed arguments as well: a known command is answered here, and the
    // shell must not try it again.
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.envelope, c.want);
  }
}

TEST(Dispatcher, LeavesUnknownNamesToTheShell) {
  // Changed letter case and a trailing space must both miss, since names are compared exactly.
  // Arguments play no part, because the lookup fails before they are read.
  for (const char* name : {"Sign_in", "SIGN_IN", "cull_focus ", "", "nope"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(call(name, nlohmann::json::object()).handled);
  }
}

TEST(ConfigReader, ObjectAndArrayFormsReadTheSameConfig) {
  // Keys may come in any order and the unknown key x is ignored. The array form has no names, so
  // there the position decides: server, key, folder.
  const auto from_object = args::config_from_json(j(R"({"folder": "/p", "key": "k", "server": "s", "x": 1})"));
  const auto from_array = args::config_from_json(j(R"(["s", "k", "/p"])"));
  // Must be an ASSERT, because the lines below dereference both results.
  ASSERT_TRUE(from_object && from_array);
  // Tuples of references compare the three fields in one check without copying them.
  EXPECT_EQ(std::tie(from_object->server, from_object->key, from_object->folder),
            std::tie(from_array->server, from_array->key, from_array->folder));
  // Leaving out the folder is not an error; it reads as an empty string.
  const auto two = args::config_from_json(j(R"({"server": "s", "key": "k"})"));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->folder, "");
}

}  // namespace
}  // namespace quorvane_lib
