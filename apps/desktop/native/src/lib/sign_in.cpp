/*
 * Signs a device in through the browser and returns its key. sign_in makes a secret verifier and a
 * state, starts a loopback server, and opens a page whose URL carries the state, the verifier's
 * hash and the loopback address. wait_for_code then answers browser requests until one brings the
 * matching state and a code. exchange_code trades that code and the verifier for the key, and the
 * device is named last. The order is fixed: the server must be listening before the browser opens,
 * and the verifier must be kept until the exchange.
 */
#include "lib/sign_in.h"

#include <mutex>

#include "assets/assets.h"
#include "lib/crypto.h"
#include "lib/encoding.h"
#include "platform/system.h"

namespace quorvane_lib {
namespace {

using quorvane::fail;
using quorvane::Result;

// Counted in random bytes, not characters: 32 bytes become 43 base64url characters before any
// padding.
constexpr size_t kVerifierBytes = 32;
// 16 bytes become 22 base64url characters before any padding.
constexpr size_t kStateBytes = 16;

// The embedded font file, kept apart so that the one asset lookup sits in one place.
std::vector<uint8_t> embedded_font() { return assets::get("/manrope.woff2").value_or(std::vector<uint8_t>{}); }

// The test is made after trimming, so "  " and "/" select the default just as an empty string
// does.
std::string base_url_or_default(std::string_view server, const SignInEnv& env) {
  std::string base = service_base_url(server);
  return base.empty() ? env.default_base_url : base;
}

Result<std::string> exchange_code(const std::string& base, const std::string& code, const std::string& verifier,
                                  const http::Timeouts& timeouts) {
  auto client = http::Client::make(timeouts);
  if (!client) return tl::unexpected(client.error());
  const std::string url = base + "/api/link-device/token";
  // The empty third field means no device key is sent, as there is none yet; the code and the
  // verifier stand in for it.
  auto response = client->send(
      {"POST", url, std::nullopt, http::dump(nlohmann::json{{"code", code}, {"code_verifier", verifier}}), {}});
  if (!response) return tl::unexpected(response.error());
  if (http::is_error_status(response->status)) return fail("Couldn't complete sign-in. Please try again.");
  auto body = http::json_body(*response, url);
  if (!body) return tl::unexpected(body.error());
  // The type is checked before get, which would throw on a token that isn't a string.
  if (!body->is_object() || !body->contains("token") || !(*body)["token"].is_string()) {
    return fail("No credential returned.");
  }
  return (*body)["token"].get<std::string>();
}

}  // namespace

// Deadline, poll interval and timeouts are not set here and keep the defaults of SignInEnv.
SignInEnv default_sign_in_env() {
  SignInEnv env;
  env.open_browser = [](const std::string& url) { return quorvane::platform::open_url(url); };
  env.device_name = [] { return quorvane::platform::device_name(); };
  env.default_base_url = QUORVANE_SERVICE_URL;
  return env;
}

Result<std::string> random_b64url(size_t count) {
  auto bytes = crypto::random_bytes(count);
  if (!bytes) return tl::unexpected(bytes.error());
  return encoding::base64url(*bytes);
}

// This is the S256 challenge of PKCE: the service can hash the verifier it gets later and compare,
// while the URL shows the hash alone.
std::string s256(std::string_view verifier) { return encoding::base64url(crypto::sha256(verifier)); }

// Returns the first match, decoded: for "/callback?state=ab&code=c%2Fd" the name "code" gives
// "c/d". "code=" gives an empty string, while "code" without "=" is skipped and gives nullopt.
// Names are compared undecoded. A first match that isn't UTF-8 ends the search with nullopt.
std::optional<std::string> query_param(std::string_view target, std::string_view name) {
  const size_t question = target.find('?');
  std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    // With no "&" left, amp is npos and substr takes the whole rest.
    const std::string_view piece = query.substr(0, amp);
    const size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == name) {
      std::string value = encoding::percent_decode(piece.substr(eq + 1));
      if (!encoding::is_utf8(value)) return std::nullopt;
      return value;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

const std::string& font_uri() {
  // Built on first use and then shared; C++ makes this initialisation safe across threads.
  static const std::string uri = "data:font/woff2;base64," + encoding::base64(embedded_font());
  return uri;
}

Loopback::Reply callback_page(bool ok, std::string_view message) {
  std::string body;
  body += "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\">";
  body += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>Quorvane</title><style>";
  body += "@font-face{font-family:Manrope;font-style:normal;font-weight:200 800;font-display:swap;src:url(";
  // The font travels inside the page, so showing it needs no further request to the loopback
  // server.
  body += font_uri();
  body += ") format(\"woff2\")}";
  body += ":root{--background:#fcfcfd;--foreground:#02041c;--destructive:#e5484d;color-scheme:light}";
  body += "body{margin:0;min-height:100vh;display:grid;place-items:center;padding:24px;";
  body += "background:var(--background);font-family:Manrope,-apple-system,BlinkMacSystemFont,\"Segoe UI\",sans-serif;";
  body += "font-feature-settings:\"kern\",\"liga\";-webkit-font-smoothing:antialiased;-moz-osx-font-smoothing:grayscale}";
  body += "p{margin:0;max-width:26rem;text-align:center;text-wrap:balance;font-size:15px;font-weight:500;";
  body += "line-height:1.5;color:";
  body += ok ? "var(--foreground)" : "var(--destructive)";
  body += "}</style><body><p>";
  // The message goes into the markup as it stands, so callers pass fixed sentences without markup
  // characters.
  body += message;
  body += "</p></body></html>";
  // Failure pages are sent with status 200 too; ok changes the text colour alone.
  return {200, "text/html; charset=utf-8", std::move(body)};
}

// Takes ownership of the loopback server, which therefore ends when this function returns. Each
// request it receives is answered before the loop goes on or returns.
Result<std::string> wait_for_code(std::unique_ptr<Loopback> server, const std::string& expected_state,
                                  std::chrono::milliseconds deadline, std::chrono::milliseconds poll) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // Checked between polls, so the wait can run past the deadline by about one poll.
    if (std::chrono::steady_clock::now() > until) return fail("Sign-in timed out. Start it again from the app.");
    auto received = server->receive(poll);
    if (!received) return tl::unexpected(received.error());
    const std::shared_ptr<Loopback::Request>& request = *received;
    // An empty pointer means that no request came within this poll.
    if (!request) continue;

    // Browsers may ask for other paths, such as an icon; these get a neutral page and do not end
    // the wait.
    if (!request->target.starts_with("/callback")) {
      request->reply.set_value(callback_page(true, "You can close this tab."));
      continue;
    }
    // State is checked before the code is looked at, so a callback from another sign-in can't
    // supply one. A mismatch ends this attempt.
    const auto state = query_param(request->target, "state");
    if (!state || *state != expected_state) {
      request->reply.set_value(callback_page(
          false, "That link didn't come from the Quorvane app. You can close this tab and try again."));
      return fail("State mismatch.");
    }
    const auto code = query_param(request->target, "code");
    if (!code || code->empty()) {
      request->reply.set_value(callback_page(false, "Sign-in failed. You can close this tab and try again."));
      return fail("No code returned.");
    }
    request->reply.set_value(
        callback_page(true, "You're connected. You can close this tab and head back to Quorvane."));
    return *code;
  }
}

Result<std::string> sign_in(std::string_view server, const SignInEnv& env) {
  const std::string base = base_url_or_default(server, env);

  auto verifier = random_b64url(kVerifierBytes);
  if (!verifier) return tl::unexpected(verifier.error());
  const std::string challenge = s256(*verifier);
  auto state = random_b64url(kStateBytes);
  if (!state) return tl::unexpected(state.error());

  // Started before the URL is built, because the redirect address needs the port it was given.
  auto loopback = Loopback::start();
  if (!loopback) return tl::unexpected(loopback.error());
  const std::string redirect = "http://127.0.0.1:" + std::to_string((*loopback)->port()) + "/callback";
  // The redirect is a URL inside a query value, so it is percent-encoded to stay one parameter.
  const std::string url = base + "/link-device?redirect_uri=" + encoding::percent_encode(redirect) +
                          "&state=" + encoding::percent_encode(*state) +
                          "&code_challenge=" + encoding::percent_encode(challenge);

  if (!open_url(url, env.open_browser)) return fail("Couldn't open your browser.");

  // Starts out as a failure, so an exception below leaves this text in place.
  Result<std::string> code = fail("background task failed");
  try {
    code = wait_for_code(std::move(*loopback), *state, env.deadline, env.poll);
  } catch (...) {
    // The wait failing outright reads like any failed background task.
  }
  if (!code) return tl::unexpected(code.error());

  // The verifier must be the one whose hash went into the URL, and the base the same service that
  // issued the code.
  auto key = exchange_code(base, *code, *verifier, env.timeouts);
  if (!key) return key;

  // "LocalHost" is used when no name function is set or when it fails. A name of white space alone
  // skips the renaming.
  std::string name = env.device_name ? env.device_name().value_or("LocalHost") : "LocalHost";
  if (!encoding::trim_unicode(name).empty()) {
    // Naming the device is a courtesy: the key is answered whatever happens here.
    (void)rename_device(base, *key, name, env.timeouts);
  }
  return key;
}

}  // namespace quorvane_lib
