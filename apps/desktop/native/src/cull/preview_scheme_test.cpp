/*
 * Checks the preview handler from URL to JPEG response without a window. The parsing rules are
 * tested directly; the protocol tests build a Core, register a CullState in it, open a folder of
 * photos as the session and send requests through a SchemeTask. The state has to be registered
 * before the first request, and a folder opened before a request can give 200. A preview that
 * still has to be made is answered from the render pool, one already kept on the calling thread,
 * so the request helper waits on a future and records the answering thread.
 */
#include "cull/preview_scheme.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "cull/session.h"
#include "platform/common/core.h"
#include "support/fixtures.h"
#include "support/jpeg_size.h"

namespace quorvane_lib::cull {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane_test::jpeg_size;
using quorvane::platform::Response;
using quorvane::platform::SchemeRequest;
using quorvane::platform::detail::Core;
using quorvane::platform::detail::SchemeTask;

TEST(PreviewUrl, IndexAndSize) {
  struct Case {
    const char* path;
    std::optional<uint64_t> want;
  };
  // The path is not percent-decoded, so "%35" is rejected although it encodes "5".
  // 18446744073709551615 is the largest 64-bit value; one more overflows and gives nothing instead
  // of wrapping to 0. Only leading slashes are stripped, so "/5/" fails.
  const Case cases[] = {
      {"/5", 5},  {"//5", 5},  {"/+5", 5},  {"/005", 5},           {"/-5", std::nullopt},
      {"/5a", std::nullopt}, {"/5/", std::nullopt}, {"/", std::nullopt},     {"/+", std::nullopt},
      {"/18446744073709551615", UINT64_MAX}, {"/18446744073709551616", std::nullopt},
      {"/%35", std::nullopt}, {"/ 5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parse_preview_index(c.path), c.want);
  }
  EXPECT_EQ(preview_size_for(std::nullopt).limit, 256u);
  EXPECT_EQ(preview_size_for("s=t&v=2").limit, 256u);
  EXPECT_EQ(preview_size_for("v=2&s=d").limit, 1600u);
  // The match spans the end of the key and the start of the value: po[s=d]one.
  EXPECT_EQ(preview_size_for("pos=done").limit, 1600u);  // "s=d" anywhere counts
}

// Calls the handler as the shell does and waits for its one response; tells
// whether it was answered on the calling thread.
Response request(Core& core, const std::string& url, bool* answered_here = nullptr) {
  auto task = std::make_shared<SchemeTask>();
  // The promise is shared with the callback, so an answer that arrives after the wait below has
  // given up still has a live object to write to.
  auto answer = std::make_shared<std::promise<std::pair<Response, std::thread::id>>>();
  // The thread id is taken inside the callback, so it names the thread that responds. A promise
  // can be set only once, so a request must not be answered twice.
  task->finish = [answer](Response r) { answer->set_value({std::move(r), std::this_thread::get_id()}); };
  preview_protocol(core.handle(), SchemeRequest{url, "GET", "", ""}, Core::make_responder(task));
  auto f = answer->get_future();
  // Status 0 matches neither 200 nor 404, so a handler that never answers fails the caller's check
  // instead of hanging the run. `answered_here` is then left as it was.
  if (f.wait_for(30s) != std::future_status::ready) return Response{0, {}, {}};
  auto [response, thread] = f.get();
  if (answered_here != nullptr) *answered_here = thread == std::this_thread::get_id();
  return response;
}

std::shared_ptr<Core> core_with_cull_state() {
  auto core = std::make_shared<Core>();
  // States are keyed by type, and the handler asks for CullState by that type. The new state has
  // no session, so requests get 404 until a folder is opened.
  core->states.emplace(typeid(CullState), std::make_shared<CullState>());
  return core;
}

TEST(PreviewProtocol, ServesTheOpenSessionAnd404sEverythingElse) {
  auto core = std::make_shared<Core>();
  core->states.emplace(typeid(CullState), std::make_shared<CullState>());
  CullState& state = core->handle().state<CullState>();

  EXPECT_EQ(request(*core, "preview://localhost/0?s=t&v=1").status, 404);  // no session yet

  // The process id keeps test runs that overlap from sharing a folder.
  const fs::path shoot = fs::temp_directory_path() / ("quorvane-preview-" + std::to_string(::getpid()));
  fs::create_directories(shoot);
  for (const char* name : {"burst-1.jpg", "burst-2.jpg", "burst-3.jpg"}) {
    fs::copy_file(fs::path(QUORVANE_SHARED_DIR) / "fixtures/jpeg/burst" / name, shoot / name,
                  fs::copy_options::overwrite_existing);
  }
  ASSERT_TRUE(cull_open_folder(shoot.string(), state));

  // Three photos were copied, so index 2 is the last valid one.
  const Response thumb = request(*core, "preview://localhost/2?s=t&v=1");
  ASSERT_EQ(thumb.status, 200);
  EXPECT_EQ(thumb.headers, (std::vector<std::pair<std::string, std::string>>{
                               {"Content-Type", "image/jpeg"}, {"Cache-Control", "public, max-age=31536000, immutable"}}));
  const auto [tw, th] = jpeg_size(thumb.body);
  EXPECT_EQ(std::max(tw, th), 256);

  // Covers a doubled slash and a size given after another parameter. The handler does not read
  // `v`, so a different value still reaches the same photo.
  const Response display = request(*core, "preview://localhost//2?v=9&s=d");
  ASSERT_EQ(display.status, 200);
  const auto [dw, dh] = jpeg_size(display.body);
  // More than 256 proves that this is not the thumbnail served again.
  EXPECT_GT(std::max(dw, dh), 256);
  EXPECT_LE(std::max(dw, dh), 1600);

  // Index 3 parses but lies past the last photo, so its 404 comes from the render pool. The other
  // two fail to parse and are refused before the session is looked at.
  for (const char* url : {"preview://localhost/3?s=t", "preview://localhost/-1", "preview://localhost/1x"}) {
    SCOPED_TRACE(url);
    const Response missing = request(*core, url);
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.body.empty());
    EXPECT_TRUE(missing.headers.empty());
  }
  fs::remove_all(shoot);
}

TEST(PreviewProtocol, AnUndecodablePhotoAnswers404EveryTime) {
  auto core = core_with_cull_state();
  quorvane_test::TempDir shoot;
  fs::copy_file(quorvane_test::shared_fixture("jpeg/burst/burst-1.jpg"), shoot / "a.jpg");
  // The name puts this file after "a.jpg", which makes it index 1 in the requests below.
  quorvane_test::write_file(shoot / "b-broken.jpg", "not a jpeg");
  ASSERT_TRUE(cull_open_folder(shoot.path().string(), core->handle().state<CullState>()));
  // Asked for twice: failures are not kept, and the second try fails as well.
  for (const char* url :
       {"preview://localhost/1?s=t&v=1", "preview://localhost/1?s=d&v=1", "preview://localhost/1?s=d&v=1"}) {
    SCOPED_TRACE(url);
    const Response broken = request(*core, url);
    EXPECT_EQ(broken.status, 404);
    EXPECT_TRUE(broken.body.empty());
    EXPECT_TRUE(broken.headers.empty());
  }
  // The failures leave the session usable: the intact neighbour is still served.
  EXPECT_EQ(request(*core, "preview://localhost/0?s=d&v=1").status, 200);
}

TEST(PreviewProtocol, AnswersAPreviewMadeBeforeAtOnceWithTheSameBytes) {
  auto core = core_with_cull_state();
  quorvane_test::TempDir shoot;
  fs::copy_file(quorvane_test::shared_fixture("jpeg/burst/burst-1.jpg"), shoot / "a.jpg");
  ASSERT_TRUE(cull_open_folder(shoot.path().string(), core->handle().state<CullState>()));
  // Kept bytes are looked up by photo and size, so both sizes are tried.
  for (const char* url : {"preview://localhost/0?s=d&v=1", "preview://localhost/0?s=t&v=1"}) {
    SCOPED_TRACE(url);
    const Response first = request(*core, url);
    ASSERT_EQ(first.status, 200);
    // Kept beside the pixels: answered on the handler's own thread, without
    // a trip through the render pool, and byte for byte the same.
    bool answered_here = false;
    // The handler copies the session's store for each request, so a hit here also shows that bytes
    // made through one copy are visible through the next.
    const Response again = request(*core, url, &answered_here);
    EXPECT_TRUE(answered_here);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.headers, first.headers);
    EXPECT_EQ(again.body, first.body);
  }
}

}  // namespace
}  // namespace quorvane_lib::cull
