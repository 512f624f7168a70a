#pragma once
// The `preview` URI scheme: "preview://localhost/<index>?s=<t|d>&v=<generation>"
// answered with a JPEG of the open session's photo at that index, or 404.
//
// The front half runs on the UI thread: it parses the URL, takes references to
// the session's photos and cache, and answers at once a preview whose JPEG
// bytes the cache already keeps. Decoding and encoding run on a pool bounded
// to the number of cores.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/shell.h"
#include "quorvane_cull_engine/preview/types.h"

namespace quorvane_lib::cull {

/// The session index of a preview URL path: leading "/" removed, then an
/// optional "+" and decimal digits only, within 64 bits.
std::optional<uint64_t> parse_preview_index(std::string_view path);

/// Display size when the query holds "s=d" anywhere, else the thumbnail.
quorvane_cull_engine::preview::PreviewSize preview_size_for(std::optional<std::string_view> query);

void preview_protocol(const quorvane::platform::AppHandle& app, quorvane::platform::SchemeRequest request,
                      quorvane::platform::Responder responder);

}  // namespace quorvane_lib::cull
