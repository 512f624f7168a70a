#pragma once
// Folder scan and capture metadata.
//
// `scan` lists one folder level, reads the metadata of RAW files on the
// process-wide data-parallel pool and answers the photos in session order. It
// never fails: an unreadable folder gives the empty list. JPEG files are only
// listed, never opened.

#include <filesystem>
#include <span>
#include <string_view>

#include "quorvane_cull_engine/preview/types.h"

namespace quorvane_cull_engine::preview {

inline constexpr std::string_view kRawExtensions[] = {"cr2", "cr3", "nef", "nrw", "arw", "raf",
                                                      "dng", "rw2", "orf", "pef", "srw"};
inline constexpr std::string_view kJpegExtensions[] = {"jpg", "jpeg"};

/// Whether the file name's extension, lower-cased, is one of `extensions`.
bool has_ext(const std::filesystem::path& path, std::span<const std::string_view> extensions);

}  // namespace quorvane_cull_engine::preview
