#include "quorvane_cull_engine/preview/meta.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include <tbb/parallel_for.h>

#include "quorvane_cull_engine/ascii.h"
#include "raw_reader.h"

namespace quorvane_cull_engine::preview::meta {
namespace {

constexpr std::string_view kBlank = " \t\n\r\f\v";

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlank);
  return s.substr(first, last - first + 1);
}

// An optional sign and one or more digits, nothing else, within int64.
std::optional<int64_t> parse_i64(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  if (s.front() == '+') s.remove_prefix(1);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The first three ':'-separated fields of `s`; more are ignored.
std::optional<std::array<int64_t, 3>> three_fields(std::string_view s) {
  std::array<int64_t, 3> out{};
  bool more = true;
  for (auto& field : out) {
    if (!more) return std::nullopt;
    const auto colon = s.find(':');
    const auto value = parse_i64(s.substr(0, colon));
    if (!value) return std::nullopt;
    field = *value;
    more = colon != std::string_view::npos;
    if (more) s.remove_prefix(colon + 1);
  }
  return out;
}

// Checked int64 steps: any overflow makes the whole date unusable.
struct Checked {
  bool ok = true;
  int64_t add(int64_t a, int64_t b) {
    int64_t r = 0;
    ok = ok && !__builtin_add_overflow(a, b, &r);
    return r;
  }
  int64_t sub(int64_t a, int64_t b) {
    int64_t r = 0;
    ok = ok && !__builtin_sub_overflow(a, b, &r);
    return r;
  }
  int64_t mul(int64_t a, int64_t b) {
    int64_t r = 0;
    ok = ok && !__builtin_mul_overflow(a, b, &r);
    return r;
  }
};

// Seconds since 1970 of a proleptic Gregorian civil time (the era method;
// divisions truncate toward zero). No field is range-checked.
std::optional<int64_t> civil_seconds(const std::array<int64_t, 3>& date,
                                     const std::array<int64_t, 3>& time) {
  const auto [year, month, day] = date;
  Checked c;
  const int64_t y = month <= 2 ? c.sub(year, 1) : year;
  const int64_t era = (y >= 0 ? y : c.sub(y, 399)) / 400;
  const int64_t yoe = c.sub(y, c.mul(era, 400));
  const int64_t mp = month <= 2 ? c.add(month, 9) : c.sub(month, 3);
  const int64_t doy = c.sub(c.add(c.add(c.mul(153, mp), 2) / 5, day), 1);
  const int64_t doe = c.add(c.sub(c.add(c.mul(yoe, 365), yoe / 4), yoe / 100), doy);
  const int64_t days = c.sub(c.add(c.mul(era, 146097), doe), 719468);
  int64_t seconds = c.mul(days, 86400);
  seconds = c.add(seconds, c.mul(time[0], 3600));
  seconds = c.add(seconds, c.mul(time[1], 60));
  seconds = c.add(seconds, time[2]);
  if (!c.ok) return std::nullopt;
  return seconds;
}

// Endings of corporate names that add nothing to the camera text; longer
// endings first, since the first match is taken.
constexpr std::string_view kCorporateSuffixes[] = {
    " IMAGING CORP.", " Imaging Corp.", " COMPANY, LIMITED", " CORPORATION", " Corporation",
    " CO., LTD.", " Co., Ltd.", " CO.,LTD", " Camera AG", " CORP.", " Corp."};

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && quorvane::ascii::iequals(s.substr(0, prefix.size()), prefix);
}

}  // namespace

bool has_ext(const std::filesystem::path& path, std::span<const std::string_view> extensions) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  // Every accepted extension is ASCII, and no non-ASCII text lower-cases to
  // one of them, so ASCII lower-casing decides the match.
  const std::string ext = quorvane::ascii::to_lower(std::string_view(name).substr(dot + 1));
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](std::string_view want) { return ext == want; });
}

std::optional<double> parse_capture(std::optional<std::string_view> date_time,
                                    std::optional<std::string_view> sub_sec) {
  if (!date_time) return std::nullopt;
  const std::string_view text = trim(*date_time);
  const auto blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const auto date = three_fields(text.substr(0, blank));
  const auto time = three_fields(text.substr(blank + 1));
  if (!date || !time) return std::nullopt;
  const auto seconds = civil_seconds(*date, *time);
  if (!seconds) return std::nullopt;
  double result = static_cast<double>(*seconds);
  if (sub_sec) {
    const std::string_view digits = trim(*sub_sec);
    if (!digits.empty()) {
      const std::string fraction = "0." + std::string(digits);
      double value = 0;
      const auto [end, ec] = std::from_chars(fraction.data(), fraction.data() + fraction.size(), value);
      if (ec == std::errc{} && end == fraction.data() + fraction.size()) result += value;
    }
  }
  return result;
}

std::string camera_name(std::string_view make, std::string_view model) {
  make = trim(make);
  model = trim(model);
  for (const auto suffix : kCorporateSuffixes) {
    if (make.size() > suffix.size() && make.ends_with(suffix)) {
      make = trim(make.substr(0, make.size() - suffix.size()));
      break;
    }
  }
  // Most makers repeat the brand in the model ("Canon EOS R5", "LEICA M10").
  const std::string_view brand = make.substr(0, make.find(' '));
  if (!brand.empty() && starts_with_ci(model, brand) &&
      (model.size() == brand.size() || model[brand.size()] == ' ' || model[brand.size()] == '-')) {
    return std::string(model);
  }
  return std::string(trim(std::string(make) + " " + std::string(model)));
}

PhotoMeta read_photo(const std::filesystem::path& path) {
  PhotoMeta photo;
  photo.path = path;
  photo.is_raw = has_ext(path, kRawExtensions);
  if (!photo.is_raw) return photo;
  auto file = raw::RawFile::open(path);
  if (!file) {
    photo.error = file.error().message;
    return photo;
  }
  const auto meta = file->read_meta();
  if (!meta) {
    photo.error = meta.error().message;
    return photo;
  }
  photo.capture_time = parse_capture(meta->date_time, meta->sub_sec);
  photo.camera = camera_name(meta->make, meta->model);
  photo.orientation = meta->orientation.value_or(1);
  return photo;
}

bool session_before(const PhotoMeta& a, const PhotoMeta& b) {
  if (a.capture_time.has_value() != b.capture_time.has_value()) return a.capture_time.has_value();
  if (a.capture_time && *a.capture_time != *b.capture_time) return *a.capture_time < *b.capture_time;
  // Component by component, each as bytes: IMG_10 before IMG_9.
  return a.path.compare(b.path) < 0;
}

namespace {

std::vector<PhotoMeta> scan_folder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return {};
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path& path = it->path();
    std::error_code status_ec;
    if (!std::filesystem::is_regular_file(path, status_ec) || status_ec) continue;
    if (has_ext(path, kRawExtensions) || has_ext(path, kJpegExtensions)) paths.push_back(path);
  }

  std::vector<PhotoMeta> photos(paths.size());
  tbb::parallel_for(size_t{0}, paths.size(), [&](size_t i) {
    try {
      photos[i] = read_photo(paths[i]);
    } catch (...) {
      // Only allocation can fail here; the photo keeps its place all the same.
      photos[i].path = paths[i];
      photos[i].is_raw = has_ext(paths[i], kRawExtensions);
      if (photos[i].is_raw) photos[i].error = "metadata: out of memory";
    }
  });
  std::stable_sort(photos.begin(), photos.end(), session_before);
  return photos;
}

}  // namespace

std::vector<PhotoMeta> scan(const std::filesystem::path& folder) {
  // Only allocation can throw here. The scan has no failure of its own, so it
  // answers the empty list rather than let an exception leave the engine.
  try {
    return scan_folder(folder);
  } catch (...) {
    return {};
  }
}

}  // namespace quorvane_cull_engine::preview::meta
