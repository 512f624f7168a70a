#pragma once
// Folder scan and capture metadata.
//
// `scan` lists one folder level, reads the metadata of RAW files on the
// process-wide data-parallel pool and answers the photos in session order
// (timed photos oldest first, then the rest in path order). It never fails:
// an unreadable folder gives the empty list, and a RAW file whose metadata
// cannot be read stays in the list with its `error`. JPEG files are only
// listed, never opened. Everything here is safe to call from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_cull_engine/preview/types.h"

namespace quorvane_cull_engine::preview {

inline constexpr std::string_view kRawExtensions[] = {"cr2", "cr3", "nef", "nrw", "arw", "raf",
                                                      "dng", "rw2", "orf", "pef", "srw"};
inline constexpr std::string_view kJpegExtensions[] = {"jpg", "jpeg"};

namespace meta {

/// Whether the file name's extension, lower-cased, is one of `extensions`.
/// ".cr2" has no extension; "a." has the empty one.
bool has_ext(const std::filesystem::path& path, std::span<const std::string_view> extensions);

/// The capture instant in seconds since 1970 from the EXIF DateTimeOriginal
/// ("YYYY:MM:DD HH:MM:SS", wall clock read as UTC) and SubSecTimeOriginal
/// (digits of the fraction). Absent when the date is missing, does not parse
/// or lies so far out that the seconds do not fit in 64 bits.
std::optional<double> parse_capture(std::optional<std::string_view> date_time,
                                    std::optional<std::string_view> sub_sec);

/// The camera text shown to the user from the EXIF make and model: the model
/// alone when it already starts with the make's brand ("Canon" + "Canon EOS R5"),
/// corporate suffixes dropped from the make ("NIKON CORPORATION" -> "NIKON"),
/// otherwise make, one blank, model; empty when both are empty.
std::string camera_name(std::string_view make, std::string_view model);

/// The metadata of one file as the scan records it (path, is_raw, and for a
/// RAW file capture time, camera, orientation or the error).
PhotoMeta read_photo(const std::filesystem::path& path);

/// Whether `a` comes before `b` in session order.
bool session_before(const PhotoMeta& a, const PhotoMeta& b);

/// The photos lying directly in `folder`, in session order.
std::vector<PhotoMeta> scan(const std::filesystem::path& folder);

}  // namespace meta

using meta::has_ext;
using meta::parse_capture;
using meta::scan;

}  // namespace quorvane_cull_engine::preview
