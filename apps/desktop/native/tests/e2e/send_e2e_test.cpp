// Sending keepers in the real app, the whole way through the workspace's
// screens against the fake web service: sign in through the stand-in browser,
// open a shoot through the folder dialog, keep three photos by keyboard, pick
// a gallery in the send dialog, read the outcome as the photographer does; once
// with one upload failing, then again with none.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "send_fixture.h"

namespace quorvane::e2e {
namespace {

namespace fs = std::filesystem;
using quorvane_test::TempDir;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

enum class SignIn { from_toolbar, from_send_dialog };
enum class Pick { by_click, by_keys };

struct Case {
  const char* name;
  SignIn sign_in;
  Pick pick;
};

void PrintTo(const Case& journey, std::ostream* out) { *out << journey.name; }

class SendKeepers : public SendE2E, public ::testing::WithParamInterface<Case> {
 protected:
  /// In the open send dialog, picks "Baby shower", the second gallery, the way the case says.
  void pick_second_gallery() {
    auto row = m_session->wait_for_text("Baby shower", 30s, std::string(kDialog) + " .gallery-list");
    ASSERT_TRUE(row) << row.error().message;
    if (GetParam().pick == Pick::by_click) {
      auto clicked = m_session->click(*row);
      ASSERT_TRUE(clicked) << clicked.error().message;
      return;
    }
    ASSERT_EQ(run("return document.querySelector('.gallery-row.is-active')?.textContent;"), "Delvaro - Wedding");
    ASSERT_TRUE(m_session->press({keys::kArrowDown}));
    auto active = m_session->wait_for_text("Baby shower", 30s, ".gallery-row.is-active");
    ASSERT_TRUE(active) << active.error().message;
    ASSERT_TRUE(m_session->press({keys::kEnter}));
  }

  void shot(const std::string& moment) { SendE2E::shot(std::string("desktop-send-") + GetParam().name + "-" + moment); }

  /// What the service holds: one file per kept name, in gallery g2, byte for byte as on disk.
  void expect_stored(const fs::path& shoot, const std::vector<std::string>& names) {
    const auto files = m_service.files();
    std::vector<std::string> keys;
    for (const auto& file : files) keys.push_back(file.key);
    std::vector<std::string> expected;
    for (const auto& name : names) expected.push_back("uploads/g2/" + name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);  // files() answers in key order
    for (const auto& file : files) {
      SCOPED_TRACE(file.key);
      EXPECT_EQ(file.type, "image/jpeg");
      EXPECT_TRUE(file.bytes == read_bytes(shoot / file.name)) << "the stored bytes differ from the original";
    }
  }
};

TEST_P(SendKeepers, ReportsTheUploadThatFailedAndSendsAllOnTheNextTry) {
  TempDir scratch;
  const fs::path shoot = scratch / "Delvaro wedding";
  make_shoot(shoot);
  const std::string flag = "--test-service-url=" + m_service.base_url();

  open({flag});
  finish_tour();
  if (GetParam().sign_in == SignIn::from_toolbar) {
    ASSERT_NO_FATAL_FAILURE(sign_in_from_toolbar());
  }
  ASSERT_NO_FATAL_FAILURE(open_shoot(shoot));

  // Keep, reject, keep, pass over one, keep: the workspace moves on after each verdict.
  ASSERT_TRUE(m_session->type("2x2d2"));
  eventually([&] { return counts() == json::array({3, 1}); });
  ASSERT_EQ(counts(), json::array({3, 1}));
  const json kept = kept_names();
  ASSERT_EQ(kept, json::array({"IMG_0001.jpg", "IMG_0003.jpg", "IMG_0005.jpg"}));
  EXPECT_EQ(send_button(), json::array({"Send 3 keepers", true}));
  shot("culled");

  // The middle keeper's upload fails; each part arrives slowly enough to see the send under way.
  m_service.set_fault(quorvane_test::Endpoint::create,
                      quorvane_test::Fault::answer_status(500).for_upload_of("IMG_0003.jpg"));
  m_service.set_fault(quorvane_test::Endpoint::part, quorvane_test::Fault::stalled(700ms));

  click(within_shown(".toolbar-end button[aria-label='Send 3 keepers']"));
  auto title = m_session->wait_for_text("Send 3 keepers", 30s, kDialog);
  ASSERT_TRUE(title) << title.error().message;
  if (GetParam().sign_in == SignIn::from_send_dialog) {
    // Once the browser hands the device key back, the dialog turns into the gallery list.
    click_text("Sign in with Quorvane", kDialog);
  }
  ASSERT_TRUE(m_session->wait_for_text("Baby shower", 30s, std::string(kDialog) + " .gallery-list"));
  shot("dialog");
  pick_second_gallery();
  ASSERT_TRUE(m_session->wait_gone(kDialog));

  // Send stays disabled while the keepers go up.
  auto sending = m_session->wait_for(within_shown(".toolbar-end button[aria-label^='Sending ']"), 30s);
  ASSERT_TRUE(sending) << sending.error().message;
  const json during = send_button();
  EXPECT_FALSE(during.is_null() || during[1].get<bool>()) << during.dump();
  shot("sending");

  ASSERT_TRUE(toast_shows("Sent 2 of 3 keepers", 60s));
  const json failed_toast = json::array({"Sent 2 of 3 keepers", "1 failed to upload. Try sending again."});
  json shown_toasts = toasts();
  EXPECT_NE(std::find(shown_toasts.begin(), shown_toasts.end(), failed_toast), shown_toasts.end()) << shown_toasts.dump();
  EXPECT_EQ(m_service.device_gallery(), "g2");
  expect_stored(shoot, {"IMG_0001.jpg", "IMG_0005.jpg"});
  eventually([&] { return send_button() == json::array({"Send 3 keepers", true}); });
  ASSERT_EQ(send_button(), json::array({"Send 3 keepers", true}));
  shot("one-failed");

  // The next try sends every keeper again, those already at the service included.
  m_service.clear_faults();
  const size_t creates = m_service.requests_to("/api/ingest/uploads/create").size();
  click(within_shown(".toolbar-end button[aria-label='Send 3 keepers']"));
  pick_second_gallery();
  ASSERT_TRUE(toast_shows("Sent 3 keepers to your gallery", 60s));
  shot("all-sent");
  EXPECT_EQ(m_service.requests_to("/api/ingest/uploads/create").size(), creates + 3);
  expect_stored(shoot, {"IMG_0001.jpg", "IMG_0003.jpg", "IMG_0005.jpg"});
  // The failure stays on show until the photographer dismisses it.
  shown_toasts = toasts();
  EXPECT_NE(std::find(shown_toasts.begin(), shown_toasts.end(), failed_toast), shown_toasts.end()) << shown_toasts.dump();
  EXPECT_EQ(send_button(), json::array({"Send 3 keepers", true}));
}

using SendDialog = SendE2E;

// Settings opened over the send dialog (its shortcut works there) gets every key: Enter on one of its controls
// presses that control and sends nothing, and Escape closes Settings, not the dialog beneath.
TEST_F(SendDialog, LeavesItsKeysToSettingsOpenedOverIt) {
  ASSERT_NO_FATAL_FAILURE(ready_to_send());
  click(within_shown(".toolbar-end button[aria-label='Send 1 keeper']"));
  ASSERT_TRUE(m_session->wait_for_text("Baby shower", 30s, std::string(kDialog) + " .gallery-list"));
  const auto target = m_service.device_gallery();

  ASSERT_TRUE(m_session->press({keys::kControl, ","}));
  ASSERT_TRUE(m_session->wait_for("[role=dialog][aria-label=Settings]"));
  run("[...document.querySelectorAll('.s-tab')].find(t => t.textContent === 'About').focus();");
  ASSERT_TRUE(m_session->press({keys::kEnter}));
  auto about = m_session->wait_for_text("Quorvane for desktop", 30s, "[role=dialog][aria-label=Settings]");
  EXPECT_TRUE(about) << about.error().message;
  ASSERT_TRUE(m_session->press({keys::kEscape}));
  ASSERT_TRUE(m_session->wait_gone("[role=dialog][aria-label=Settings]"));
  EXPECT_TRUE(m_session->find(kDialog)) << "the send dialog closed in place of Settings";

  // On top again, the send dialog takes its keys: Escape closes it, and nothing was sent.
  ASSERT_TRUE(m_session->press({keys::kEscape}));
  ASSERT_TRUE(m_session->wait_gone(kDialog));
  EXPECT_EQ(m_service.requests_to("/api/ingest/uploads/create").size(), 0u);
  EXPECT_EQ(m_service.device_gallery(), target);
  EXPECT_EQ(send_button(), json::array({"Send 1 keeper", true}));
}

// Sending keepers makes their gallery the device's, which is where Auto-upload
// sends too: watching into one gallery, keepers sent to another, the
// Auto-upload screen then names the gallery that the next photo landing in
// the watched folder is stored in.
TEST_F(SendDialog, LeavesAutoUploadNamingTheGalleryItSendsTo) {
  const std::vector<quorvane_test::Gallery> galleries = {{"g1", "Weddings"}, {"g2", "Portraits"}};
  m_service.set_galleries(galleries);
  const fs::path shoot = m_scratch.path() / "Portrait session";
  make_shoot(shoot);
  const fs::path card = m_scratch.path() / "Card";
  fs::create_directories(card);
  open({"--test-service-url=" + m_service.base_url()});
  finish_tour();
  ASSERT_NO_FATAL_FAILURE(sign_in_from_toolbar());

  // The gallery the Auto-upload screen names as where photos are sent.
  const std::string picker = within_shown("select[aria-label='Send photos to']");
  const auto named = [&] {
    return run("const s = document.querySelector(arguments[0]);"
               "return s ? s.options[s.selectedIndex]?.textContent ?? null : null;",
               json::array({picker}));
  };

  click_text("Auto-upload", within_shown(".mode-tabs"));
  click(picker + " option[value=g1]");
  eventually([&] { return named() == "Weddings"; });
  ASSERT_EQ(named(), json("Weddings"));
  ASSERT_EQ(m_service.device_gallery(), "g1");
  ASSERT_EQ(invoke("test.dialog_answer", {{"path", card.string()}}), json::array({"ok", nullptr}));
  click(within_shown(".u-row .btn-secondary"));
  ASSERT_TRUE(m_session->wait_for(within_shown(".u-path"), 30s));
  click_text("Start watching", within_shown(".u-actions"));
  ASSERT_TRUE(m_session->wait_for_text("Watching", 30s, within_shown(".status-pill")));

  click_text("Cull", within_shown(".mode-tabs"));
  ASSERT_NO_FATAL_FAILURE(open_shoot(shoot));
  ASSERT_TRUE(m_session->type("2"));
  click(within_shown(".toolbar-end button[aria-label='Send 1 keeper']"));
  click_text("Portraits", std::string(kDialog) + " .gallery-list");
  ASSERT_TRUE(toast_shows("Sent 1 keeper to your gallery", 60s));
  ASSERT_EQ(m_service.device_gallery(), "g2");

  // With a shoot open, the Cull toolbar's way to the other screen is one button.
  click(within_shown("button[aria-label='Switch to Auto-upload']"));
  eventually([&] { return named() == "Portraits"; });
  EXPECT_EQ(named(), json("Portraits"));
  EXPECT_TRUE(m_session->wait_for_text("Watching", 30s, within_shown(".status-pill")));

  fs::copy_file(quorvane_test::shared_fixture("jpeg/burst/burst-2.jpg"), card / "IMG_0101.jpg");
  auto uploaded = m_session->wait_for(within_shown(".upload-row.done"), 60s);
  ASSERT_TRUE(uploaded) << uploaded.error().message;
  shot("desktop-send-then-auto-upload");
  const json shown = named();
  const auto gallery = std::find_if(galleries.begin(), galleries.end(), [&](const auto& g) { return shown == g.name; });
  ASSERT_NE(gallery, galleries.end()) << shown.dump();
  EXPECT_TRUE(m_service.file("uploads/" + gallery->id + "/IMG_0101.jpg")) << "not stored in " << gallery->name;
  EXPECT_EQ(m_service.files().size(), 2u);  // the keeper and the watched photo
}

INSTANTIATE_TEST_SUITE_P(Journeys, SendKeepers,
                         ::testing::Values(Case{"click", SignIn::from_toolbar, Pick::by_click},
                                           Case{"keys", SignIn::from_send_dialog, Pick::by_keys}),
                         [](const ::testing::TestParamInfo<Case>& journey) { return std::string(journey.param.name); });

}  // namespace
}  // namespace quorvane::e2e
