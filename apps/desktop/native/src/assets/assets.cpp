// Reading the embedded page: exact lookup over the sorted table, whole-stream
// decoding on every call, and the page origin's fallback rules.

#include "assets/assets.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <brotli/decode.h>

#include "assets/embedded.h"
#include "quorvane_cull_engine/ascii.h"

namespace quorvane_lib::assets {

namespace {

constexpr std::string_view k_index = "/index.html";
constexpr size_t k_chunk = 64 * 1024;

struct DecoderFree {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

const Asset* find(std::string_view path) {
  const auto table = embedded_table();
  const auto it = std::lower_bound(table.begin(), table.end(), path,
                                   [](const Asset& a, std::string_view key) { return a.path < key; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace

std::optional<std::vector<uint8_t>> decode_brotli(std::span<const uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::vector<uint8_t> out;
  size_t available_in = stream.size();
  const uint8_t* next_in = stream.data();
  for (;;) {
    const size_t used = out.size();
    out.resize(used + k_chunk);
    size_t available_out = k_chunk;
    uint8_t* next_out = out.data() + used;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.resize(used + (k_chunk - available_out));
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // Success only when the stream ended exactly at the end of the bytes: a
    // truncated stream asks for more input, and bytes after its end mean the
    // entry is not the one stream it should be.
    if (r == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0) return out;
    return std::nullopt;
  }
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> k_types{{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"woff2", "font/woff2"},
      {"ico", "image/x-icon"},
  }};
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string ext = quorvane::ascii::to_lower(name.substr(dot + 1));
    for (const auto& [e, type] : k_types) {
      if (e == ext) return type;
    }
  }
  return "application/octet-stream";
}

std::optional<std::vector<uint8_t>> get(std::string_view path) {
  const Asset* asset = find(path);
  if (!asset) return std::nullopt;
  return decode_brotli(asset->brotli);
}

std::span<const Asset> all() { return embedded_table(); }

std::optional<Served> serve(std::string_view request_path) {
  std::string path(request_path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = k_index;
  if (path.front() != '/') path.insert(0, 1, '/');

  const std::string candidates[] = {path, path + ".html", path + "/index.html", std::string(k_index)};
  for (const std::string& key : candidates) {
    // A stream that fails to decode is absent, so the next rule applies.
    if (auto bytes = get(key)) {
      return Served{key, std::string(content_type_for(key)), std::move(*bytes)};
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> script_hashes(std::string_view /*document_path*/) {
  // No document carries hashes of its own: no inline script is hashed.
  const auto global = embedded_script_hashes();
  return {global.begin(), global.end()};
}

}  // namespace quorvane_lib::assets
