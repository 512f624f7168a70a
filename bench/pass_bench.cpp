// Suggestion pass benchmark: copies fixture photos into a folder of N files,
// then measures the whole pass (cold preview source each run) on all cores and
// on 2 threads, the time per stage on one thread, and the peak resident size.
//
//   pass_bench [photos=1000]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "detectors/testing/load_jpeg.h"
#include "quorvane_cull_engine/batch/analyze.h"
#include "quorvane_cull_engine/batch/pass.h"
#include "quorvane_cull_engine/detectors/pixels.h"
#include "quorvane_cull_engine/face/face_tier.h"

namespace fs = std::filesystem;
using namespace quorvane_cull_engine;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

std::vector<preview::PhotoMeta> make_folder(const fs::path& dir, const std::vector<fs::path>& sources,
                                            size_t count) {
  fs::create_directories(dir);
  std::vector<preview::PhotoMeta> photos;
  for (size_t i = 0; i < count; ++i) {
    const fs::path& src = sources[i % sources.size()];
    char name[32];
    std::snprintf(name, sizeof name, "photo-%04zu", i);
    preview::PhotoMeta meta;
    meta.path = dir / (name + src.extension().string());
    fs::copy_file(src, meta.path, fs::copy_options::overwrite_existing);
    photos.push_back(meta);
  }
  return photos;
}

// Display-size preview of a JPEG file: decoded whole, Lanczos3 to a long edge of 1600.
quorvane::Result<preview::Preview> jpeg_preview(const preview::PhotoMeta& meta) {
  auto image = test_support::load_jpeg(meta.path);
  if (!image) return quorvane::fail(image.error().message);
  const uint32_t w = image->width;
  const uint32_t h = image->height;
  const uint32_t longest = std::max(w, h);
  if (longest > 1600) {
    detectors::Resizer resizer;
    auto side = [&](uint32_t v) { return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(1600.0 * v / longest))); };
    *image = resizer.resize(*image, side(w), side(h), detectors::Filter::Lanczos3);
  }
  return preview::Preview{std::make_shared<const preview::RgbImage>(std::move(*image)), w, h};
}

void bench_folder(const char* label, const std::vector<preview::PhotoMeta>& photos,
                  const batch::PreviewSource& source) {
  // Stage times on one thread, over a sample.
  const size_t sample = std::min<size_t>(photos.size(), 60);
  analyze::Analyzer analyzer;
  auto tier = face::FaceTier::create();
  if (!tier) {
    std::fprintf(stderr, "face tier: %s\n", tier.error().message.c_str());
    std::exit(1);
  }
  double decode_s = 0, analysis_s = 0, face_s = 0;
  size_t faces = 0;
  for (size_t i = 0; i < sample; ++i) {
    auto t0 = Clock::now();
    auto p = source(photos[i]);
    decode_s += seconds_since(t0);
    if (!p) continue;
    t0 = Clock::now();
    analyzer.analyze(*p->pixels);
    analysis_s += seconds_since(t0);
    t0 = Clock::now();
    if (auto info = tier->analyze(*p->pixels)) faces += info->faces;
    face_s += seconds_since(t0);
  }
  std::printf("%s: per photo on one thread: decode %.1f ms, analysis %.1f ms, face tier %.1f ms (%zu photos, %zu faces)\n",
              label, 1e3 * decode_s / sample, 1e3 * analysis_s / sample, 1e3 * face_s / sample, sample, faces);

  for (size_t threads : {size_t{0}, size_t{2}}) {
    const auto start = Clock::now();
    auto results = batch::run_pass(photos, source, nullptr, batch::PassOptions{threads, {}});
    const double s = seconds_since(start);
    if (!results) {
      std::fprintf(stderr, "pass: %s\n", results.error().message.c_str());
      std::exit(1);
    }
    std::printf("%s: %zu photos on %s: %.2f s, %.1f photos/s, peak RSS %ld MiB\n", label, photos.size(),
                threads == 0 ? "all cores" : "2 threads", s, photos.size() / s, peak_rss_mib());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  const fs::path shared = fs::path(QUORVANE_SHARED_DIR) / "fixtures" / "jpeg";
  const fs::path dir = fs::temp_directory_path() / ("quorvane-pass-bench-" + std::to_string(::getpid()));
  std::printf("cores: %u\n", std::thread::hardware_concurrency());

  std::vector<fs::path> jpegs;
  for (const char* f : {"burst/burst-1.jpg", "burst/burst-4.jpg", "sharpness/sharp.jpg", "sharpness/blurred.jpg",
                        "exposure/normal.jpg", "exposure/overexposed.jpg", "faces/astronaut-eyes-open.jpg",
                        "faces/astronaut-both-eyes-closed-synthetic.jpg"}) {
    jpegs.push_back(shared / f);
  }
  const auto jpeg_photos = make_folder(dir / "jpeg", jpegs, count);
  bench_folder("jpeg", jpeg_photos, jpeg_preview);
  fs::remove_all(dir);
  return 0;
}
