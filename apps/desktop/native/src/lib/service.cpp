/*
 * Turns each device command into one HTTP request and maps the result to a value or a single line
 * of text. Every command passes through call, which joins the trimmed base URL and a path, sends
 * the request with the device key and sorts the result into answered, unsent or error status. The
 * command then picks its text: the client's own for an unsent request, usually a fixed sentence
 * for an error status. Replies are read leniently, so a member of the wrong type counts as
 * missing. open_url stands apart and makes no request.
 */
#include "lib/service.h"

#include "lib/encoding.h"

namespace quorvane_lib {
namespace {

using quorvane::fail;
using quorvane::Result;

constexpr std::string_view kDevicePath = "/api/ingest/me";
constexpr std::string_view kGalleriesPath = "/api/ingest/galleries";

// Keeps "never got an answer" apart from "answered with an error status", because the commands
// word the two differently. For unsent the response stays empty and error is set; for error_status
// the response is kept and error is empty.
struct Outcome {
  enum class Kind { ok, unsent, error_status } kind;
  http::Response response;
  std::string url;
  std::string error;  // unsent: the client's text
};

// One device-interface request with the device key, as every command makes it.
Outcome call(std::string_view server, std::string_view key, std::string method, std::string_view path,
             std::optional<nlohmann::json> body, const http::Timeouts& timeouts) {
  // The full URL is stored first because later failures, including a body that isn't JSON, name it
  // in their text.
  Outcome out{Outcome::Kind::ok, {}, service_base_url(server) + std::string(path), {}};
  auto client = http::Client::make(timeouts);
  if (!client) return {Outcome::Kind::unsent, {}, out.url, client.error().message};
  http::Request request{std::move(method), out.url, std::string(key), std::nullopt, {}};
  if (body) request.json = http::dump(*body);
  auto response = client->send(request);
  if (!response) return {Outcome::Kind::unsent, {}, out.url, response.error().message};
  out.response = std::move(*response);
  // The response is already stored here, since patch_device builds its text from it.
  if (http::is_error_status(out.response.status)) out.kind = Outcome::Kind::error_status;
  return out;
}

// A value that isn't an object, a missing member and a member of another type all give nullopt, so
// odd JSON never throws here.
std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

nlohmann::ordered_json optional_string(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// The ordered JSON type keeps insertion order, so label is written before gallery, and an unset
// field is written as null instead of being left out.
nlohmann::ordered_json to_json(const DeviceStatus& status) {
  nlohmann::ordered_json out;
  out["label"] = optional_string(status.label);
  out["gallery"] = optional_string(status.gallery);
  return out;
}

nlohmann::ordered_json to_json(const GalleryOption& option) {
  nlohmann::ordered_json out;
  out["id"] = option.id;
  out["name"] = option.name;
  return out;
}

nlohmann::ordered_json to_json(const std::vector<GalleryOption>& options) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& option : options) out.push_back(to_json(option));
  return out;
}

std::string service_base_url(std::string_view server) {
  std::string_view base = encoding::trim_unicode(server);
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

Result<DeviceStatus> device_status(std::string_view server, std::string_view key, const http::Timeouts& timeouts) {
  auto out = call(server, key, "GET", kDevicePath, std::nullopt, timeouts);
  if (out.kind == Outcome::Kind::unsent) return fail(out.error);
  if (out.kind == Outcome::Kind::error_status) return fail("Couldn't reach Quorvane.");
  auto body = http::json_body(out.response, out.url);
  if (!body) return tl::unexpected(body.error());
  DeviceStatus status;
  status.label = string_member(*body, "label");
  // Checking contains first matters: indexing a missing member of a non-const object would insert
  // a null.
  if (body->is_object() && body->contains("gallery")) status.gallery = string_member((*body)["gallery"], "name");
  return status;
}

Result<void> patch_device(std::string_view server, std::string_view key, const nlohmann::json& body,
                          const http::Timeouts& timeouts) {
  // The body of a successful answer is not read, so an empty one still counts as success.
  auto out = call(server, key, "PATCH", kDevicePath, body, timeouts);
  if (out.kind == Outcome::Kind::unsent) return fail(out.error);
  if (out.kind == Outcome::Kind::error_status) return fail(http::status_error(out.response, out.url));
  return {};
}

Result<void> rename_device(std::string_view server, std::string_view key, std::string_view label,
                           const http::Timeouts& timeouts) {
  // The nested braces build a JSON object with one member, {"label": ...}. The detailed text from
  // patch_device is dropped for one fixed sentence.
  if (!patch_device(server, key, {{"label", std::string(label)}}, timeouts)) {
    return fail("Couldn't rename this device.");
  }
  return {};
}

Result<void> set_gallery(std::string_view server, std::string_view key, std::string_view gallery_id,
                         const http::Timeouts& timeouts) {
  if (!patch_device(server, key, {{"galleryId", std::string(gallery_id)}}, timeouts)) {
    return fail("Couldn't switch gallery.");
  }
  return {};
}

Result<std::vector<GalleryOption>> list_galleries(std::string_view server, std::string_view key,
                                                  const http::Timeouts& timeouts) {
  auto out = call(server, key, "GET", kGalleriesPath, std::nullopt, timeouts);
  if (out.kind == Outcome::Kind::unsent) return fail(out.error);
  if (out.kind == Outcome::Kind::error_status) return fail("Couldn't load your galleries.");
  auto body = http::json_body(out.response, out.url);
  if (!body) return tl::unexpected(body.error());
  std::vector<GalleryOption> options;
  // A reply without a usable galleries array is an empty list, not a failure.
  if (!body->is_object() || !body->contains("galleries") || !(*body)["galleries"].is_array()) return options;
  for (const auto& element : (*body)["galleries"]) {
    auto id = string_member(element, "id");
    auto name = string_member(element, "name");
    // Both members must be strings, but empty strings pass; other entries are skipped and the
    // order is kept.
    if (id && name) options.push_back({std::move(*id), std::move(*name)});
  }
  return options;
}

Result<void> sign_out(std::string_view server, std::string_view key, const http::Timeouts& timeouts) {
  auto out = call(server, key, "DELETE", kDevicePath, std::nullopt, timeouts);
  if (out.kind == Outcome::Kind::unsent) return fail(out.error);
  if (out.kind == Outcome::Kind::error_status) return fail("Couldn't sign out on Quorvane.");
  return {};
}

Result<void> open_url(std::string_view url, const UrlOpener& opener) {
  // A web URL with control characters in it is not one we hand to the system.
  if (!(url.starts_with("https://") || url.starts_with("http://")) || encoding::has_control_chars(url)) {
    return fail("not a web URL");
  }
  // The opener's own error text is replaced, so callers see the same sentence whatever went wrong.
  if (!opener(std::string(url))) return fail("Couldn't open your browser.");
  return {};
}

}  // namespace quorvane_lib
