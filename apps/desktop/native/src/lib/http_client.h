#pragma once
// A small HTTP client over libcurl for the service calls and uploads.
//
// One `Client` is one connection cache: service commands make one per call,
// an upload one for all its requests. A Client is used by one thread at a time.
// Only http and https are spoken (also after redirects); TLS is always checked
// against the system's trust store. Statuses are not failures here: callers test
// `is_error_status` and word their own texts. Error texts never carry a URL's
// query or fragment, since pre-signed URLs hold their signature there.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane_cull_engine/result.h"

namespace quorvane_lib::http {

struct Timeouts {
  std::chrono::milliseconds connect{30'000};
  // A transfer that moves less than one byte per second for this long fails.
  std::chrono::seconds stall{60};
};

struct Request {
  std::string method;                  // "GET", "POST", "PATCH", "PUT", "DELETE"
  std::string url;
  std::optional<std::string> bearer;   // sent as "Authorization: Bearer " + value
  std::optional<std::string> json;     // body sent as application/json
  std::span<const char> raw_body;      // PUT body, sent with no content type of ours
};

struct Response {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final answer only

  /// First header of that name, compared without regard to letter case.
  std::optional<std::string> header(std::string_view name) const;
};

class Client {
 public:
  static quorvane::Result<Client> make(const Timeouts& timeouts = {});

  /// Fails only when the request cannot be made or the exchange breaks off
  /// (invalid URL or header, connection, TLS, redirect, time-out).
  quorvane::Result<Response> send(const Request& request);

 private:
  struct Handle;
  explicit Client(std::shared_ptr<Handle> handle) : m_handle(std::move(handle)) {}
  std::shared_ptr<Handle> m_handle;
};

inline bool is_error_status(long status) { return status >= 400 && status <= 599; }

/// The URL as error texts show it: without query and fragment.
std::string redact(std::string_view url);

/// The text for an answer whose status is an error.
std::string status_error(const Response& response, std::string_view url);

/// The body parsed as JSON, or the text for a body that is not JSON.
quorvane::Result<nlohmann::json> json_body(const Response& response, std::string_view url);

/// Compact JSON; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dump(const nlohmann::json& value);

}  // namespace quorvane_lib::http
