#include "quorvane_cull_engine/preview/meta.h"

#include <algorithm>
#include <string>

namespace quorvane_cull_engine::preview {

bool has_ext(const std::filesystem::path& path, std::span<const std::string_view> extensions) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  // Every accepted extension is ASCII, so ASCII lower-casing decides the match.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](std::string_view want) { return ext == want; });
}

}  // namespace quorvane_cull_engine::preview
