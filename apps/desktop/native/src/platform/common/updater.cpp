// The update flow: feed, version check, download, signature, install. The
// package is held in memory until its signature holds, so nothing is written
// for a package that does not verify.

#include "platform/updater.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/common/minisign.h"
#include "platform/common/updater_fetch.h"
#include "platform/common/version.h"

namespace quorvane::platform::updater {

namespace {

constexpr std::string_view k_feed_path = "/uploader/latest.json";
// Both limits bound what fetch holds in memory: 1 MiB for the feed and 1 GiB for a package.
constexpr size_t k_max_feed_bytes = 1 << 20;
constexpr size_t k_max_package_bytes = size_t{1} << 30;

std::optional<std::string> optional_text(const nlohmann::json& doc, const char* key) {
  const auto it = doc.find(key);
  // A missing key and an explicit null both mean no value. Another type throws, and read_feed
  // turns that into a "malformed" error.
  if (it == doc.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not text");
  return it->get<std::string>();
}

// Whether `offered` is strictly newer than `running`.
Result<bool> is_newer(std::string_view offered, std::string_view running) {
  // A version that does not parse on either side is an error, kept apart from the plain answer
  // "not newer".
  const auto a = version::parse(offered);
  if (!a) return tl::unexpected(a.error());
  const auto b = version::parse(running);
  if (!b) return tl::unexpected(b.error());
  return version::compare(*a, *b) > 0;
}

// The trusted comment must name the offered version ("version:0.3.0"), so that
// a feed cannot pass off an older signed package as a newer one.
bool names_version(std::string_view comment, std::string_view version) {
  const std::string token = "version:" + std::string(version);
  size_t at = 0;
  while ((at = comment.find(token, at)) != std::string_view::npos) {
    // The token must stand as a whole word. For 0.3.0 in "version:0.3.0 linux-x86_64" it runs from
    // 0 to 13 and a space follows, so it counts. In "version:0.3.0-rc.1" a "-" follows, so the
    // search goes on behind it.
    const bool starts = at == 0 || comment[at - 1] == ' ' || comment[at - 1] == '\t';
    const size_t end = at + token.size();
    const bool ends = end == comment.size() || comment[end] == ' ' || comment[end] == '\t';
    if (starts && ends) return true;
    at = end;
  }
  return false;
}

}  // namespace

UpdaterSettings settings_for_this_build() {
  // The last field, test_ca_file, stays empty, so fetch sets no CA file of its own.
  return UpdaterSettings{QUORVANE_UPDATE_HOST, QUORVANE_UPDATE_PUBKEY, QUORVANE_VERSION,
                         std::string(platform_key()), installed_program(), {}};
}

// Tells three outcomes apart: an error for a feed that can't be used, an empty optional when there
// is nothing to offer, and a filled one for an update. The signature is only carried along here;
// download_and_install checks it.
Result<std::optional<UpdateInfo>> read_feed(std::string_view json, const UpdaterSettings& settings) {
  UpdateInfo info;
  try {
    const auto doc = nlohmann::json::parse(json);
    // The contains test must come first, because operator[] on a const document requires the key
    // to exist.
    if (!doc.is_object() || !doc.contains("version") || !doc["version"].is_string()) {
      return fail("the update feed names no version");
    }
    info.version = doc["version"].get<std::string>();
    info.current_version = settings.current_version;
    info.date = optional_text(doc, "date");
    info.notes = optional_text(doc, "notes");
    const auto newer = is_newer(info.version, settings.current_version);
    if (!newer) return fail("the update feed is malformed: " + newer.error().message);
    // Decided before the platforms are looked at, so a feed for the running version yields no
    // offer even if its platform list is missing.
    if (!*newer) return std::optional<UpdateInfo>{};

    const auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) return fail("the update feed names no platforms");
    const auto entry = platforms->find(settings.platform);
    // A release without a package for this platform is a normal case, not an error.
    if (entry == platforms->end()) return std::optional<UpdateInfo>{};
    if (!entry->is_object() || !entry->contains("url") || !(*entry)["url"].is_string() ||
        !entry->contains("signature") || !(*entry)["signature"].is_string()) {
      return fail("the update feed's entry for " + settings.platform + " is malformed");
    }
    info.url = (*entry)["url"].get<std::string>();
    info.signature = (*entry)["signature"].get<std::string>();
  } catch (const std::exception& e) {
    return fail(std::string("the update feed is malformed: ") + e.what());
  }
  return std::optional<UpdateInfo>{std::move(info)};
}

Result<std::optional<UpdateInfo>> check(const UpdaterSettings& settings) {
  if (settings.host.empty()) return fail("no update feed is configured");
  const auto body = fetch("https://" + settings.host + std::string(k_feed_path), k_max_feed_bytes,
                          settings.test_ca_file);
  if (!body) return tl::unexpected(body.error());
  return read_feed(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()), settings);
}

// The checks that need no download come first, so an old version, an unsuitable target or a bad
// key setting fails before up to 1 GiB is fetched. Installing comes last, after both the signature
// and the version it names have held.
Result<void> download_and_install(const UpdaterSettings& settings, const UpdateInfo& update) {
  // Checked again although read_feed did so, because the caller may pass an UpdateInfo that did
  // not come from check().
  const auto newer = is_newer(update.version, settings.current_version);
  if (!newer) return tl::unexpected(newer.error());
  if (!*newer) {
    return fail("version " + update.version + " is not newer than the running " + settings.current_version);
  }
  if (settings.target.empty()) return fail("the installed program is unknown");
  if (auto ok = can_install(settings.target); !ok) return ok;
  const auto key = minisign::parse_public_key(settings.public_key);
  if (!key) return tl::unexpected(key.error());

  const auto package = fetch(update.url, k_max_package_bytes, settings.test_ca_file);
  if (!package) return tl::unexpected(package.error());
  const auto comment = minisign::verify(*key, update.signature, *package);
  if (!comment) return tl::unexpected(comment.error());
  // The comment is covered by the signature, unlike the version in the feed. A package signed with
  // "version:0.2.5" but offered as 0.3.0 verifies above and is refused here.
  if (!names_version(*comment, update.version)) {
    return fail("the update's signature is not for version " + update.version);
  }
  return install(*package, settings.target);
}

}  // namespace quorvane::platform::updater
