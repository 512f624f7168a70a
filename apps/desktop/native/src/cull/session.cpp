/*
 * Opens a folder as the current session and describes its photos to the page. cull_open_folder
 * scans, builds the cache and prefetcher, and prepares the whole answer before it takes the lock,
 * which then covers just a pointer swap. Each early return comes before that swap, so a failed
 * open leaves the old session in use. cull_focus later steers the prefetcher of whichever session
 * is current.
 */
#include "cull/session.h"

#include <charconv>
#include <mutex>
#include <system_error>
#include <utility>

#include "lib/encoding.h"
#include "quorvane_cull_engine/preview/meta.h"

namespace quorvane_lib::cull {

std::atomic<uint64_t> SESSION{0};

// The prefetcher and store go into optionals so that the destructor can release them in its own
// order instead of reverse member order.
Session::Session(std::shared_ptr<const std::vector<preview::PhotoMeta>> photos_, preview::Prefetcher prefetcher_,
                 preview::PreviewStore store_)
    : photos(std::move(photos_)), prefetcher(std::move(prefetcher_)), store(std::move(store_)) {}

Session::~Session() {
  // Released in this order: the photo list, the prefetcher (which cancels its
  // queued jobs and waits for running decodes), then the cache.
  photos.reset();
  prefetcher.reset();
  store.reset();
}

std::string preview_url(uint64_t index, char size, uint64_t generation) {
  return "preview://localhost/" + std::to_string(index) + "?s=" + size + "&v=" + std::to_string(generation);
}

namespace {

// The shortest decimal text of the 32-bit aspect, as a JSON number.
nlohmann::ordered_json aspect_json(float aspect) {
  // Stored directly, the float would widen to a double and 4000/6000 would print as
  // 0.6666666865348816; this way it prints as 0.6666667.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, aspect).ptr;
  return nlohmann::ordered_json::parse(std::string_view(text, static_cast<size_t>(end - text)));
}

}  // namespace

nlohmann::ordered_json photo_dto(const preview::PhotoMeta& photo, uint64_t index, uint64_t generation) {
  const std::string file_name = photo.path.filename().string();
  float aspect = 1.5f;
  if (photo.dims) {
    const auto [w, h] = *photo.dims;
    // EXIF orientations 5 to 8 swap the sides, so a 6000 by 4000 photo with orientation 6 is shown
    // with aspect 4000/6000.
    const bool turned = photo.orientation >= 5 && photo.orientation <= 8;
    aspect = turned ? static_cast<float>(h) / static_cast<float>(w) : static_cast<float>(w) / static_cast<float>(h);
  }
  nlohmann::ordered_json dto;
  dto["id"] = std::to_string(index);
  dto["name"] = !file_name.empty() && encoding::is_utf8(file_name) ? file_name : "?";
  dto["thumbUrl"] = preview_url(index, 't', generation);
  dto["displayUrl"] = preview_url(index, 'd', generation);
  dto["aspect"] = aspect_json(aspect);
  dto["flag"] = nullptr;
  dto["group"] = nullptr;
  dto["quality"] = 0.0;
  dto["camera"] = photo.camera;
  dto["error"] = photo.error ? nlohmann::ordered_json(*photo.error) : nlohmann::ordered_json(nullptr);
  return dto;
}

quorvane::Result<nlohmann::ordered_json> cull_open_folder(const std::string& path, CullState& state) {
  std::error_code error;
  // The error_code overload reports a missing or unreadable path as false instead of throwing.
  if (!std::filesystem::is_directory(path, error)) return quorvane::fail("not a folder: " + path);

  auto photos = std::make_shared<const std::vector<preview::PhotoMeta>>(preview::scan(path));
  if (photos->empty()) return quorvane::fail("no photos (RAW or JPEG) in that folder");

  preview::PreviewStore store(kStoreCapacity);
  auto prefetcher = preview::Prefetcher::create(photos, store, preview::prefetch::kSessionPlan, kPrefetchThreads);
  if (!prefetcher) return tl::unexpected(prefetcher.error());
  prefetcher->focus(0);

  // Raised only after the last check that can return an error, so failed opens use up no
  // generation. fetch_add answers the old value, hence the + 1.
  const uint64_t generation = SESSION.fetch_add(1) + 1;
  nlohmann::ordered_json dtos = nlohmann::ordered_json::array();
  for (uint64_t i = 0; i < photos->size(); ++i) dtos.push_back(photo_dto((*photos)[i], i, generation));

  // `photos` is moved away here, so the answers above have to be built first.
  auto session = std::make_shared<Session>(std::move(photos), std::move(*prefetcher), std::move(store));
  {
    std::lock_guard lock(state.mutex);
    std::swap(state.session, session);
  }
  // `session` now holds the replaced one: it goes here, outside the lock,
  // since its prefetcher waits for the decodes it is running.
  session.reset();
  return dtos;
}

void cull_focus(uint64_t index, CullState& state) {
  std::lock_guard lock(state.mutex);
  if (state.session && state.session->prefetcher) state.session->prefetcher->focus(index);
}

}  // namespace quorvane_lib::cull
