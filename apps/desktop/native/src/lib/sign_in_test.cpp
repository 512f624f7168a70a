/*
 * Drives browser sign-in end to end against a fake service and a test browser, and checks its
 * small helpers on their own. The attempt opens its URL through the environment's callback, the
 * test browser follows it back to the loopback server, and the result is folded into one string:
 * "key:" and the device key, or the error text. A test sets the service's behaviour or fault
 * before the attempt starts, then compares that string, the pages the browser received and the
 * requests the service recorded. The last two tests use the application's own environment and two
 * overlapping attempts.
 */
#include "lib/sign_in.h"


#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "assets/assets.h"
#include "lib/encoding.h"
#include "quorvane_cull_engine/ascii.h"

#include "fake_service.h"
#include "support/environment.h"
#include "support/fixtures.h"

namespace quorvane_lib {
namespace {

using namespace std::chrono_literals;
using quorvane_test::Endpoint;
using quorvane_test::FakeService;
using quorvane_test::Fault;
using quorvane_test::LinkBehaviour;
using quorvane_test::TestBrowser;

// An empty text passes, so callers check the length separately. "=" is refused, which catches
// padding left at the end.
bool url_safe(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return quorvane::ascii::is_alnum(c) || c == '-' || c == '_'; });
}

// The callbacks made by `env()` hold a pointer to this fixture, so it must stay in place and
// outlive every attempt that uses them.
struct SignInFixture {
  FakeService service;
  TestBrowser browser;
  std::optional<std::string> name = "Edit bay";
  std::function<void()> before_browser;  // runs once the attempt listens, before the browser opens

  // The callbacks read `name` and `before_browser` when they are called, so a change made after
  // this returns still takes effect. The default base URL is the fake service's own, which lets an
  // attempt with an empty server reach it.
  SignInEnv env() {
    SignInEnv env;
    env.open_browser = [this](const std::string& url) -> quorvane::Result<void> {
      if (before_browser) before_browser();
      browser.open(url);
      return {};
    };
    env.device_name = [this] { return name; };
    env.default_base_url = service.base_url();
    env.deadline = 120s;  // ends as soon as the browser comes back; the bound only catches one that never does
    env.poll = 50ms;
    return env;
  }

  // The browser is joined before the result is handed back, so its pages are read after the visit
  // has ended. The "key:" prefix keeps a key apart from an error text, and makes an empty key
  // visible as "key:" alone.
  std::string run(const std::string& server) {
    auto key = sign_in(server, env());
    browser.join();
    return key ? "key:" + *key : key.error().message;
  }
};

TEST(SignIn, ProofValuesHaveTheirLengthsAndAlphabet) {
  auto verifier = random_b64url(32);
  auto state = random_b64url(16);
  ASSERT_TRUE(verifier && state);
  // Base64 carries 6 bits a character: 32 bytes are 256 bits, so 43 characters without padding; 16
  // bytes are 128 bits, so 22. A SHA-256 digest is 32 bytes too, hence 43 again below.
  EXPECT_EQ(verifier->size(), 43u);
  EXPECT_EQ(state->size(), 22u);
  EXPECT_EQ(s256(*verifier).size(), 43u);
  EXPECT_TRUE(url_safe(*verifier) && url_safe(*state) && url_safe(s256(*verifier)));
  // Two draws of 32 random bytes are equal only by a negligible chance, so this catches a
  // generator that answers a constant.
  EXPECT_NE(*verifier, *random_b64url(32));
  // The published example pair of the S256 method.
  EXPECT_EQ(s256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(SignIn, QueryParameters) {
  struct Case {
    const char* target;
    const char* name;
    std::optional<std::string> want;
  };
  // The rules these pin: a piece without "=" is passed over, the first one with it decides even
  // when it does not decode to UTF-8, and "+" stays a plus rather than a space. Names are matched
  // by case, and only the first "=" splits a piece. In "x=1?code=2" the second "?" belongs to the
  // value of `x`, so there is no `code`.
  const Case cases[] = {
      {"/callback?code=abc&state=s1", "code", "abc"},
      {"/callback?state=first&state=second", "state", "first"},
      {"/callback?code&code=real", "code", "real"},
      {"/callback?code=a%2Bb", "code", "a+b"},
      {"/callback?code=a+b", "code", "a+b"},
      {"/callback?code=%FF&code=ok", "code", std::nullopt},
      {"/callback?code=", "code", ""},
      {"/callback?Code=x", "code", std::nullopt},
      {"/callback", "state", std::nullopt},
      {"/callback?x=1?code=2", "code", std::nullopt},
      {"/callback?a=1&code=x=y", "code", "x=y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(query_param(c.target, c.name), c.want);
  }
}

TEST(SignIn, CallbackPageCarriesTheMessageFontAndColour) {
  const auto ok = callback_page(true, "You can close this tab.");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.content_type, "text/html; charset=utf-8");
  EXPECT_TRUE(ok.body.starts_with("<!doctype html><html lang=\"en\">"));
  EXPECT_NE(ok.body.find("<title>Quorvane</title>"), std::string::npos);
  EXPECT_NE(ok.body.find("<p>You can close this tab.</p>"), std::string::npos);
  // The page's own Manrope bytes, from the embedded page build.
  const auto font = assets::get("/manrope.woff2");
  ASSERT_TRUE(font);
  EXPECT_NE(ok.body.find("url(data:font/woff2;base64," + encoding::base64(*font) + ") format(\"woff2\")"), std::string::npos);
  // The flag selects the colour of the message: the foreground for success, the destructive colour
  // for failure.
  EXPECT_NE(ok.body.find("color:var(--foreground)"), std::string::npos);
  EXPECT_NE(callback_page(false, "x").body.find("color:var(--destructive)"), std::string::npos);
  EXPECT_EQ(font_uri(), "data:font/woff2;base64," + encoding::base64(*font));
}

TEST(SignIn, LinksTheDeviceAndNamesIt) {
  SignInFixture f;
  // A request for the icon reaches the loopback before the callback does; it must be answered
  // without ending the wait.
  f.browser.fetch_favicon_first = true;
  const std::string base = f.service.base_url();
  // Spaces around the server and the slashes at its end are dropped, or the opened URL would not
  // start with `base` followed by a single "/link-device".
  EXPECT_EQ(f.run("  " + base + "///  "), "key:" + f.service.device_key());
  EXPECT_EQ(f.service.device_label(), "Edit bay");

  const auto opened = f.browser.opened();
  ASSERT_EQ(opened.size(), 1u);
  const std::string prefix = base + "/link-device?redirect_uri=http%3A%2F%2F127.0.0.1%3A";
  ASSERT_TRUE(opened[0].starts_with(prefix)) << opened[0];
  const auto redirect = quorvane_test::query_value(opened[0], "redirect_uri");
  const auto state = quorvane_test::query_value(opened[0], "state");
  const auto challenge = quorvane_test::query_value(opened[0], "code_challenge");
  ASSERT_TRUE(redirect && state && challenge);
  EXPECT_TRUE(redirect->ends_with("/callback"));
  EXPECT_EQ(state->size(), 22u);
  EXPECT_EQ(challenge->size(), 43u);
  // Pins the order of the query as well: redirect, state, then challenge, with nothing between
  // them.
  EXPECT_NE(opened[0].find("%2Fcallback&state=" + *state + "&code_challenge=" + *challenge), std::string::npos);

  // The icon request got the neutral page; the callback the connected one.
  const auto pages = f.browser.pages();
  ASSERT_GE(pages.size(), 3u);
  EXPECT_NE(pages[0].body.find("<p>You can close this tab.</p>"), std::string::npos);
  EXPECT_NE(pages.back().body.find("You're connected. You can close this tab and head back to Quorvane."),
            std::string::npos);
  EXPECT_EQ(pages.back().content_type, "text/html; charset=utf-8");

  // The token exchange sends no device key; the rename does.
  const auto token = f.service.requests_to("/api/link-device/token");
  ASSERT_EQ(token.size(), 1u);
  EXPECT_FALSE(token[0].header("Authorization"));
  const auto body = nlohmann::json::parse(token[0].body);
  // The service can only match the exchange to the opened page if the verifier sent now hashes to
  // the challenge sent then.
  EXPECT_EQ(s256(body["code_verifier"].get<std::string>()), *challenge);
  EXPECT_EQ(f.service.requests_to("/api/ingest/me").at(0).header("Authorization"), "Bearer " + f.service.device_key());
}

TEST(SignIn, EmptyServerUsesTheDefaultBaseUrl) {
  // Each of these is empty once trimmed: " / " loses its spaces first and then its slash.
  for (const std::string server : {"", "   ", "///", " / "}) {
    SCOPED_TRACE("[" + server + "]");
    SignInFixture f;
    EXPECT_EQ(f.run(server), "key:" + f.service.device_key());
    EXPECT_TRUE(f.browser.opened().at(0).starts_with(f.service.base_url() + "/link-device?"));
  }
}

TEST(SignIn, BadCallbacksFailWithTheirTexts) {
  struct Case {
    const char* name;
    LinkBehaviour link;
    std::string want;
    std::string page;
  };
  LinkBehaviour wrong_state;
  wrong_state.state = "forged";
  LinkBehaviour no_state;
  // Both values are left out and the wanted text is still the state's, which pins that the state
  // is checked before the code.
  no_state.omit_state = true;
  no_state.omit_code = true;
  LinkBehaviour no_code;
  no_code.omit_code = true;
  LinkBehaviour empty_code;
  empty_code.code = "";
  const Case cases[] = {
      {"wrong state", wrong_state, "State mismatch.",
       "That link didn't come from the Quorvane app. You can close this tab and try again."},
      {"no query", no_state, "State mismatch.",
       "That link didn't come from the Quorvane app. You can close this tab and try again."},
      {"no code", no_code, "No code returned.", "Sign-in failed. You can close this tab and try again."},
      {"empty code", empty_code, "No code returned.", "Sign-in failed. You can close this tab and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInFixture f;
    f.service.set_link_behaviour(c.link);
    EXPECT_EQ(f.run(f.service.base_url()), c.want);
    const auto pages = f.browser.pages();
    ASSERT_FALSE(pages.empty());
    EXPECT_NE(pages.back().body.find("<p>" + c.page + "</p>"), std::string::npos);
    EXPECT_NE(pages.back().body.find("var(--destructive)}"), std::string::npos);
    // A callback that fails its checks ends the attempt before any code is exchanged.
    EXPECT_TRUE(f.service.requests_to("/api/link-device/token").empty());
  }
}

TEST(SignIn, TokenExchangeFailures) {
  struct Case {
    const char* name;
    Fault fault;
    std::string want;
  };
  // Error statuses share one text whatever their number, while an answer that is not JSON keeps
  // the client's text with the URL. An empty token is still a string, so it passes and gives
  // "key:" with nothing after it.
  const Case cases[] = {
      {"refused", Fault::answer_status(400), "Couldn't complete sign-in. Please try again."},
      {"server error", Fault::answer_status(503), "Couldn't complete sign-in. Please try again."},
      {"not JSON", Fault::answer_body("<html>"), "error decoding the response from {base}/api/link-device/token: not JSON"},
      {"token not a string", Fault::answer_body(R"({"token":5})"), "No credential returned."},
      {"no token", Fault::answer_body(R"({"key":"x"})"), "No credential returned."},
      {"empty token", Fault::answer_body(R"({"token":""})"), "key:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInFixture f;
    f.service.set_fault(Endpoint::token, c.fault);
    std::string want = c.want;
    // The service's address is known only once it runs, so the table holds a placeholder; 6 is the
    // length of "{base}".
    if (auto at = want.find("{base}"); at != std::string::npos) want.replace(at, 6, f.service.base_url());
    EXPECT_EQ(f.run(f.service.base_url()), want);
  }
}

TEST(SignIn, TimesOutWhenTheBrowserNeverComesBack) {
  SignInFixture f;
  LinkBehaviour stay;
  // The browser gets no redirect to follow, so no callback arrives and only the deadline can end
  // the wait.
  stay.redirect = false;
  f.service.set_link_behaviour(stay);
  SignInEnv env = f.env();
  env.deadline = 300ms;
  auto key = sign_in(f.service.base_url(), env);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message, "Sign-in timed out. Start it again from the app.");
}

TEST(SignIn, BrowserThatCannotOpen) {
  SignInFixture f;
  SignInEnv env = f.env();
  // The opener's own words are not passed on: the caller gets the fixed text below instead of "no
  // browser".
  env.open_browser = [](const std::string&) -> quorvane::Result<void> { return quorvane::fail("no browser"); };
  auto key = sign_in(f.service.base_url(), env);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message, "Couldn't open your browser.");
}

// The key is already in hand when the device is named, so nothing that happens to the name may
// lose it. A blank name and a missing one differ: the blank one sends no rename, the missing one
// is replaced by "LocalHost".
TEST(SignIn, RenameIsBestEffort) {
  {
    SignInFixture f;  // a failed rename still answers the key
    f.service.set_fault(Endpoint::me_patch, Fault::answer_status(500));
    EXPECT_EQ(f.run(f.service.base_url()), "key:" + f.service.device_key());
  }
  {
    SignInFixture f;  // a name of spaces only is not sent
    f.name = "   ";
    EXPECT_EQ(f.run(f.service.base_url()), "key:" + f.service.device_key());
    EXPECT_TRUE(f.service.requests_to("/api/ingest/me").empty());
  }
  {
    SignInFixture f;  // no name at all: the last resort
    f.name = std::nullopt;
    EXPECT_EQ(f.run(f.service.base_url()), "key:" + f.service.device_key());
    EXPECT_EQ(f.service.device_label(), "LocalHost");
  }
}

// The whole road with the application's own seams: the system's browser
// opener (here a test desktop whose default browser is the fake service's
// link follower) and the computer's name. GLib reads the desktop's folders
// once per process: every run of the test uses the same ones, and gives the
// environment back when done.
TEST(SignIn, ThroughTheSystemBrowser) {
  const quorvane_test::TempDir dir("follow-desktop");
  // Declared after `dir`, so it is destroyed first: the variables are put back before the folder
  // object goes away.
  const quorvane_test::ScopedEnvironment restored({"XDG_DATA_DIRS", "XDG_CONFIG_HOME"});
  quorvane_test::register_follow_browser(dir.path().string(), QUORVANE_FAKE_SERVICE);

  FakeService service;
  SignInEnv env = default_sign_in_env();
  env.deadline = 120s;
  auto key = sign_in(service.base_url(), env);
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(*key, service.device_key());
  // The name depends on the computer running the test, so only its presence is checked.
  EXPECT_TRUE(service.device_label().has_value());
}

TEST(SignIn, ConcurrentAttemptsDoNotMeet) {
  SignInFixture first;
  SignInFixture second;
  // Neither browser opens before both attempts listen, so the two waits
  // overlap; a bound keeps one attempt failing early from hanging the other.
  struct Meeting {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
  } meeting;
  std::atomic<int> met{0};
  // Waiting releases the mutex, so the second attempt can arrive; it finds the count at 2 and does
  // not wait. `met` grows only for an attempt that saw both arrive, so 2 at the end proves the
  // overlap and a lower count means a wait ran out.
  auto meet = [&] {
    std::unique_lock lock(meeting.mutex);
    ++meeting.arrived;
    meeting.changed.notify_all();
    if (meeting.changed.wait_for(lock, 120s, [&] { return meeting.arrived == 2; })) ++met;
  };
  first.before_browser = meet;
  second.before_browser = meet;
  // A deferred task would start only at `get()`, and the first would then wait its full bound for
  // a second not yet started. The futures are declared last because their destructors wait for the
  // tasks, which use everything above.
  auto a = std::async(std::launch::async, [&] { return first.run(first.service.base_url()); });
  auto b = std::async(std::launch::async, [&] { return second.run(second.service.base_url()); });
  EXPECT_EQ(a.get(), "key:" + first.service.device_key());
  EXPECT_EQ(b.get(), "key:" + second.service.device_key());
  EXPECT_EQ(met, 2);
  EXPECT_NE(first.browser.opened().at(0), second.browser.opened().at(0));
}

}  // namespace
}  // namespace quorvane_lib
