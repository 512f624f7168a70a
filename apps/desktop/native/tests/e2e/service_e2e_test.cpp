// Account, auto-upload and sending keepers through the real app, against the
// fake web service.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "fake_service.h"
#include "app_fixture.h"
#include "support/fixtures.h"

namespace quorvane::e2e {
namespace {

namespace fs = std::filesystem;
using quorvane_test::TempDir;

// Drives the app's page commands (sign-in, device, uploader, sending keepers) and compares each
// answer, an ["ok", value] or ["err", message] pair, with what the fake web service holds. The
// follow browser is registered before the app opens, so a sign-in started from the page finds it.
// Progress arrives as events rather than in the answers: a test calls collect() before the command
// that causes them, then polls seen() until enough have come. The list lives in the page's window
// object, so it lasts no longer than the loaded page.
class ServiceApp : public AppTest {
 protected:
  void SetUp() override {
    quorvane_test::register_follow_browser(m_xdg.path().string(), QUORVANE_FAKE_SERVICE);
    open();
  }

  // Events of one name collected in the page, read back later.
  void collect(const std::string& event) {
    // The script finishes when listen() has resolved, so once this returns the listener is in
    // place and no later event is missed. Collecting the same name again starts from an empty
    // list.
    auto listening = m_session->run_async(
        "const done = arguments[arguments.length - 1]; const name = arguments[0];"
        "window.__seen = window.__seen || {}; window.__seen[name] = [];"
        "window.quorvane.listen(name, e => window.__seen[name].push(e.payload)).then(() => done(true));",
        json::array({event}));
    ASSERT_TRUE(listening) << listening.error().message;
  }
  json seen(const std::string& event) {
    auto got = m_session->run("return window.__seen[arguments[0]];", json::array({event}));
    // A failed read gives JSON null, whose size() is 0, so the polling loops below take it as
    // nothing having come yet and try again.
    return got ? *got : json();
  }

  TempDir m_xdg;
  quorvane_test::FakeService m_service;
};

TEST_F(ServiceApp, SignsInAndManagesTheDevice) {
  // The address is given with a trailing slash and a space, while the later commands use the plain
  // one; sign-in is expected to cope with both characters.
  const json key = invoke("sign_in", {{"server", m_service.base_url() + "/ "}});
  ASSERT_EQ(key, json::array({"ok", m_service.device_key()}));
  const std::string base = m_service.base_url();
  const json args = {{"server", base}, {"key", m_service.device_key()}};

  EXPECT_EQ(invoke("rename_device", {{"server", base}, {"key", m_service.device_key()}, {"label", "Studio"}}),
            json::array({"ok", nullptr}));
  const json status = invoke("device_status", args);
  ASSERT_EQ(status[0], "ok");
  EXPECT_EQ(status[1]["label"], "Studio");
  const json galleries = invoke("list_galleries", args);
  ASSERT_EQ(galleries[0], "ok");
  ASSERT_TRUE(galleries[1].is_array());
  EXPECT_EQ(invoke("device_status", {{"server", base}, {"key", "wrong"}}),
            json::array({"err", "Couldn't reach Quorvane."}));
  EXPECT_EQ(invoke("sign_out", args), json::array({"ok", nullptr}));
}

TEST_F(ServiceApp, UploadsNewPhotosOfTheWatchedFolder) {
  TempDir watched;
  collect("upload");
  const json config = {{"server", m_service.base_url()}, {"key", m_service.device_key()},
                       {"folder", watched.path().string()}};
  ASSERT_EQ(invoke("start_uploader", {{"config", config}}), json::array({"ok", nullptr}));
  // A second start with a missing folder is refused while the first uploader runs. The upload
  // expected below comes from the first one, so the refusal must leave it working.
  EXPECT_EQ(invoke("start_uploader", {{"config", {{"server", "s"}, {"key", "k"}, {"folder", "/nowhere"}}}}),
            json::array({"err", "Folder not found."}));

  const fs::path source = fs::path(QUORVANE_SHARED_DIR) / "fixtures/jpeg/burst/burst-1.jpg";
  // The copy grows under a .part name and takes its final name by a rename within the folder, so
  // new.jpg appears in one step with all its bytes. The events expected below name new.jpg alone:
  // the .part file must cause none.
  fs::copy_file(source, watched.path() / "incoming.jpg.part");
  fs::rename(watched.path() / "incoming.jpg.part", watched.path() / "new.jpg");

  // The bounds of these waits only catch what never comes.
  json events;
  for (int i = 0; i < 1200; ++i) {
    events = seen("upload");
    if (events.size() >= 2) break;
    std::this_thread::sleep_for(100ms);
  }
  const std::string id = (watched.path() / "new.jpg").string();
  EXPECT_EQ(events, json::array({{{"id", id}, {"name", "new.jpg"}, {"status", "start"}, {"message", ""}},
                                 {{"id", id}, {"name", "new.jpg"}, {"status", "done"}, {"message", ""}}}));
  ASSERT_EQ(m_service.files().size(), 1u);
  EXPECT_EQ(m_service.files()[0].bytes.size(), fs::file_size(source));
  EXPECT_EQ(invoke("stop_uploader", json::object()), json::array({"ok", nullptr}));
}

TEST_F(ServiceApp, SendsTheKeepersOfTheOpenFolder) {
  TempDir shoot;
  for (const char* name : {"burst-1.jpg", "burst-2.jpg", "burst-3.jpg"}) {
    fs::copy_file(fs::path(QUORVANE_SHARED_DIR) / "fixtures/jpeg/burst" / name, shoot.path() / name);
  }
  ASSERT_EQ(invoke("cull_open_folder", {{"path", shoot.path().string()}})[0], "ok");
  collect("send-progress");
  // The ids are positions in the opened folder: 0 is burst-1.jpg and 2 is burst-3.jpg. Position 9
  // does not exist among three files and is left out, hence a total of 2.
  const json sent = invoke("cull_send_keepers",
                           {{"server", m_service.base_url()}, {"key", m_service.device_key()}, {"ids", {0, 2, 9}}});
  EXPECT_EQ(sent, json::array({"ok", 0}));
  // Two files make three events: one naming each file with the count done so far (0, then 1), and
  // a closing one with done 2 and no name. The wait gives up after about two minutes (2400 rounds
  // of 50 ms).
  for (int i = 0; i < 2400 && seen("send-progress").size() < 3; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(seen("send-progress"),
            json::parse(R"([{"done":0,"total":2,"name":"burst-1.jpg","error":null},)"
                        R"({"done":1,"total":2,"name":"burst-3.jpg","error":null},)"
                        R"({"done":2,"total":2,"name":"","error":null}])"));
  EXPECT_EQ(m_service.files().size(), 2u);
}

}  // namespace
}  // namespace quorvane::e2e
