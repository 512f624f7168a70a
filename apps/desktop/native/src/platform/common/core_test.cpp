#include "platform/common/core.h"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/components.h"
#include "platform/permissions.h"

namespace quorvane::platform::detail {
namespace {

using nlohmann::json;

// The page's calls of the shell components as they arrive from the bridge
// script, answered through the same envelope it unpacks.
class ComponentCalls : public testing::Test {
 protected:
  ComponentCalls() : m_core(std::make_shared<Core>()) {
    m_core->components = {dialog_component(), process_component(), credentials_component()};
    m_core->context.permissions = &permissions::is_granted;
  }

  /// The envelope answered to `{"cmd": command, "args": args}`; nothing when no answer came.
  std::optional<json> call(const std::string& command, const json& args) {
    auto answer = std::make_shared<std::optional<std::string>>();
    auto state = std::make_shared<ReplyState>();
    state->deliver = [answer](std::string envelope) { *answer = std::move(envelope); };
    m_core->on_message(json{{"cmd", command}, {"args", args}}.dump(), "app://localhost/index.html",
                       Core::make_reply(std::move(state)));
    if (!*answer) return std::nullopt;
    return json::parse(**answer);
  }

  std::shared_ptr<Core> m_core;
};

TEST_F(ComponentCalls, ArgumentsOfTheWrongShapeAreAnsweredWithWhatWasExpected) {
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const char* const not_an_object = " takes its arguments as an object";
  const Case cases[] = {
      {"dialog.open", json::array({true, false}), not_an_object},
      {"dialog.open", "a folder", not_an_object},
      {"dialog.open", 1, not_an_object},
      {"dialog.open", nullptr, not_an_object},
      {"dialog.open", {{"directory", "yes"}, {"multiple", false}}, "dialog.open takes `directory` and `multiple` as true or false"},
      {"dialog.open", {{"directory", true}, {"multiple", 0}}, "dialog.open takes `directory` and `multiple` as true or false"},
      {"dialog.open", {{"directory", true}, {"multiple", false}, {"title", 7}}, "dialog.open takes `title` as text"},
      {"process.exit", json::array({3}), not_an_object},
      {"process.exit", 3, not_an_object},
      {"process.exit", false, not_an_object},
      {"process.exit", nullptr, not_an_object},
      {"process.exit", {{"code", "3"}}, "process.exit takes `code` as a whole number"},
      {"credentials.store", json::array({"secret"}), not_an_object},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const std::string want = c.error[0] == ' ' ? c.command + std::string(c.error) : c.error;
    EXPECT_EQ(call(c.command, c.args), json({{"err", want}}));
  }
}

// A component that fails in a way nobody foresaw still answers the page, which
// would otherwise wait on a call that only ever says "no reply".
TEST_F(ComponentCalls, AComponentThatThrowsBeforeAnsweringIsAnsweredWithItsError) {
  m_core->components.push_back({"faulty", [](const AppHandle&, std::string_view, const json& args, Reply&) {
                                  (void)args.at("missing");
                                }});
  m_core->context.permissions = [](std::string_view, std::string_view) { return true; };
  const auto answer = call("faulty.run", json::object());
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->contains("err"));
  EXPECT_NE((*answer)["err"].get<std::string>().find("missing"), std::string::npos) << answer->dump();
}

}  // namespace
}  // namespace quorvane::platform::detail
