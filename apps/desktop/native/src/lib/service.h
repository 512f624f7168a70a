#pragma once
// The service's device interface: the device record (status, name, gallery,
// sign-out), the gallery list, and opening web pages in the system browser.
//
// Every call makes its own HTTP client, keeps nothing afterwards and takes no
// lock; calls block their thread until the service answers (run them as tasks).
// Each failure is one plain text, the one the page shows.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/http_client.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_lib {

struct DeviceStatus {
  std::optional<std::string> label;    // the device's name on the service
  std::optional<std::string> gallery;  // display name of the gallery it sends to
};

struct GalleryOption {
  std::string id;
  std::string name;
};

nlohmann::ordered_json to_json(const DeviceStatus& status);
nlohmann::ordered_json to_json(const GalleryOption& option);
nlohmann::ordered_json to_json(const std::vector<GalleryOption>& options);

/// `server` trimmed of Unicode white space and of every trailing "/".
std::string service_base_url(std::string_view server);

quorvane::Result<DeviceStatus> device_status(std::string_view server, std::string_view key,
                                             const http::Timeouts& timeouts = {});

/// PATCH of the device record; failures carry the HTTP client's text.
quorvane::Result<void> patch_device(std::string_view server, std::string_view key, const nlohmann::json& body,
                                    const http::Timeouts& timeouts = {});

/// Fails with "Couldn't rename this device.".
quorvane::Result<void> rename_device(std::string_view server, std::string_view key, std::string_view label,
                                     const http::Timeouts& timeouts = {});

/// Fails with "Couldn't switch gallery.".
quorvane::Result<void> set_gallery(std::string_view server, std::string_view key, std::string_view gallery_id,
                                   const http::Timeouts& timeouts = {});

quorvane::Result<std::vector<GalleryOption>> list_galleries(std::string_view server, std::string_view key,
                                                            const http::Timeouts& timeouts = {});

quorvane::Result<void> sign_out(std::string_view server, std::string_view key, const http::Timeouts& timeouts = {});

/// Opens a URL in the system browser; `platform::open_url` in the application.
using UrlOpener = std::function<quorvane::Result<void>(const std::string& url)>;

/// Only "https://" and "http://" URLs are opened.
quorvane::Result<void> open_url(std::string_view url, const UrlOpener& opener);

}  // namespace quorvane_lib
