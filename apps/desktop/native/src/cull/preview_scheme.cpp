#include "cull/preview_scheme.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <thread>

#include "cull/session.h"
#include "lib/runtime.h"

namespace quorvane_lib::cull {
namespace {

using quorvane::platform::Response;

Response not_found() { return Response{404, {}, {}}; }

Response jpeg_response(const preview::cache::Jpeg& jpeg) {
  return Response{200,
                  {{"Content-Type", "image/jpeg"}, {"Cache-Control", "public, max-age=31536000, immutable"}},
                  std::vector<uint8_t>(jpeg->begin(), jpeg->end())};
}

// Preview work is CPU-bound: more threads than cores would only queue inside
// the kernel and hold more decoded images in memory at once.
runtime::Pool& render_pool() {
  static auto* pool = new runtime::Pool(std::max(1u, std::thread::hardware_concurrency()));
  return *pool;
}

// The URL's path and query as sent, without percent-decoding.
struct UrlParts {
  std::string_view path;
  std::optional<std::string_view> query;
};

UrlParts split_url(std::string_view url) {
  if (const auto hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  UrlParts parts;
  if (const auto q = url.find('?'); q != std::string_view::npos) {
    parts.query = url.substr(q + 1);
    url = url.substr(0, q);
  }
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url = url.substr(scheme + 3);
    const auto slash = url.find('/');
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  parts.path = url;
  return parts;
}

void render(const std::vector<preview::PhotoMeta>& photos, const preview::PreviewStore& store, uint64_t index,
            preview::PreviewSize size, quorvane::platform::Responder& responder) {
  if (index >= photos.size()) {
    responder.respond(not_found());
    return;
  }
  // Decoded (unless cached) and encoded once; the store keeps the bytes
  // beside the pixels for every later request.
  const auto jpeg = store.get_or_encode(photos[index], size);
  responder.respond(jpeg && *jpeg ? jpeg_response(*jpeg) : not_found());
}

}  // namespace

std::optional<uint64_t> parse_preview_index(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.starts_with('+')) path.remove_prefix(1);
  if (path.empty() || !std::all_of(path.begin(), path.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(path.data(), path.data() + path.size(), value);
  if (error != std::errc() || end != path.data() + path.size()) return std::nullopt;
  return value;
}

quorvane_cull_engine::preview::PreviewSize preview_size_for(std::optional<std::string_view> query) {
  if (query && query->find("s=d") != std::string_view::npos) return preview::kDisplay;
  return preview::kThumb;
}

void preview_protocol(const quorvane::platform::AppHandle& app, quorvane::platform::SchemeRequest request,
                      quorvane::platform::Responder responder) {
  const UrlParts url = split_url(request.url);
  const auto index = parse_preview_index(url.path);
  if (!index) {
    responder.respond(not_found());
    return;
  }
  const auto size = preview_size_for(url.query);

  std::shared_ptr<const std::vector<preview::PhotoMeta>> photos;
  std::optional<preview::PreviewStore> store;
  {
    CullState& state = app.state<CullState>();
    std::lock_guard lock(state.mutex);
    if (!state.session) {
      responder.respond(not_found());
      return;
    }
    photos = state.session->photos;
    store = state.session->store;
  }

  // A preview the prefetcher (or an earlier request) already made is
  // answered at once: the bytes need no work, and a queue of thumbnail
  // decodes on the render pool must not hold the viewer's photo back.
  if (*index < photos->size()) {
    try {
      if (const auto jpeg = store->cached_jpeg((*photos)[*index], size)) {
        responder.respond(jpeg_response(jpeg));
        return;
      }
    } catch (...) {
      responder.respond(not_found());  // out of memory for the copy: a 404, as on the pool
      return;
    }
  }

  auto owned = std::make_shared<quorvane::platform::Responder>(std::move(responder));
  render_pool().submit([photos, store = std::move(*store), index = *index, size, owned] {
    try {
      render(*photos, store, index, size, *owned);
    } catch (...) {
      owned->respond(not_found());  // every failure is a 404, even an unexpected one
    }
  });
}

}  // namespace quorvane_lib::cull
