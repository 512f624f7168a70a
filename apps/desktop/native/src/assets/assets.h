#pragma once
// The page build, embedded in the executable: every file of the page's output
// folder as one brotli stream, keyed by its rooted path ("/index.html",
// "/assets/index-….js"). Built once at build time, read-only at run time;
// streams are decoded on every get (decoded bytes are not cached).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_lib::assets {

struct Asset {
  std::string_view path;              // rooted key, "/" separators
  std::span<const uint8_t> brotli;    // the compressed bytes
};

/// Exact, case-sensitive key lookup, decoded. A stream that fails to decode counts as absent.
std::optional<std::vector<uint8_t>> get(std::string_view path);

/// Every embedded file, in key order.
std::span<const Asset> all();

/// What the page origin answers for a request path, with the fallback rules:
/// trailing "/" dropped, empty means index.html; then the path, path + ".html",
/// path + "/index.html", and finally "/index.html".
struct Served {
  std::string path;          // the key that was served
  std::string content_type;  // from the served key's file name
  std::vector<uint8_t> bytes;
};
std::optional<Served> serve(std::string_view request_path);

/// Script hashes ("'sha256-…'") for a document: the global list, then the
/// document's own (always empty).
std::vector<std::string_view> script_hashes(std::string_view document_path);

}  // namespace quorvane_lib::assets
