#pragma once
// Browser sign-in: links this computer to the user's account as a named device
// and answers the device key.
//
// Authorization code with a proof key (S256) and a loopback redirect: the
// service's /link-device page opens in the browser, which comes back to a
// one-shot server on 127.0.0.1; the code is exchanged at /api/link-device/token
// and the device is then named after the computer. The proof values live only
// in the attempt's memory. `sign_in` blocks its thread for the whole wait (up to
// the deadline): run it on the blocking pool. Attempts share nothing.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/http_client.h"
#include "lib/loopback.h"
#include "lib/service.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_lib {

struct SignInEnv {
  UrlOpener open_browser;                                   // the system browser
  std::function<std::optional<std::string>()> device_name;  // the computer's name
  std::string default_base_url;                             // when `server` is empty
  std::chrono::milliseconds deadline{600'000};              // for the browser to come back
  std::chrono::milliseconds poll{1'000};                    // longest single wait for a request
  http::Timeouts timeouts;
};

/// The application's seams: the platform's browser and device name, and the
/// service's default base URL of this build.
SignInEnv default_sign_in_env();

quorvane::Result<std::string> sign_in(std::string_view server, const SignInEnv& env);

/// `count` random bytes in URL-safe base64 without padding.
quorvane::Result<std::string> random_b64url(size_t count);

/// URL-safe base64 (no padding) of the SHA-256 of the verifier's bytes.
std::string s256(std::string_view verifier);

/// The percent-decoded value of the first `name=` piece of the target's query;
/// nothing when absent or not UTF-8 once decoded.
std::optional<std::string> query_param(std::string_view target, std::string_view name);

/// The small HTML page the loopback server answers with.
Loopback::Reply callback_page(bool ok, std::string_view message);

/// "data:font/woff2;base64," and the embedded Manrope font; built once.
const std::string& font_uri();

/// Serves the loopback until the callback comes or the deadline passes; answers the code.
quorvane::Result<std::string> wait_for_code(std::unique_ptr<Loopback> server, const std::string& expected_state,
                                            std::chrono::milliseconds deadline, std::chrono::milliseconds poll);

}  // namespace quorvane_lib
