// Suggestion pass benchmark. Copies fixture photos into folders of N files
// (RAW files with mid-size embedded previews, then JPEG files), scans each
// folder, and measures:
//   - the time per stage on one thread (decode, analysis, face tier), over a sample;
//   - the whole pass through a cold preview cache, on all cores and on 2 threads;
//   - the peak resident size of the process.
// Each line ends with the load average, and each pass prints what it found
// (flags and groups), so that runs can be compared for their results too.
//
//   pass_bench [photos=1000]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quorvane_cull_engine/batch/analyze.h"
#include "quorvane_cull_engine/batch/pass.h"
#include "quorvane_cull_engine/face/face_tier.h"
#include "quorvane_cull_engine/preview/cache.h"
#include "quorvane_cull_engine/preview/decode.h"
#include "quorvane_cull_engine/preview/meta.h"

namespace fs = std::filesystem;
using namespace quorvane_cull_engine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint64_t kSessionCacheBytes = 805'306'368;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return "load " + one;
}

std::string summary(const std::vector<batch::CullResult>& results) {
  size_t flags[4] = {};
  std::set<size_t> duplicates;
  std::set<size_t> bursts;
  for (const auto& r : results) {
    if (static_cast<size_t>(r.flag) < 4) ++flags[static_cast<size_t>(r.flag)];
    if (r.duplicate_group) duplicates.insert(*r.duplicate_group);
    if (r.burst_group) bursts.insert(*r.burst_group);
  }
  char text[160];
  std::snprintf(text, sizeof text,
                "soft %zu, eyes closed %zu, exposure %zu, duplicate %zu; %zu duplicate groups, %zu bursts", flags[0],
                flags[1], flags[2], flags[3], duplicates.size(), bursts.size());
  return text;
}

std::vector<preview::PhotoMeta> make_folder(const fs::path& dir, const std::vector<fs::path>& sources,
                                            size_t count) {
  fs::create_directories(dir);
  for (size_t i = 0; i < count; ++i) {
    const fs::path& src = sources[i % sources.size()];
    char name[32];
    std::snprintf(name, sizeof name, "photo-%04zu", i);
    fs::copy_file(src, dir / (name + src.extension().string()), fs::copy_options::overwrite_existing);
  }
  return preview::scan(dir);
}

void bench_folder(const char* label, const std::vector<preview::PhotoMeta>& photos) {
  // The passes run first, so the first resident-size figure is the pass's own.
  for (size_t threads : {size_t{0}, size_t{2}}) {
    const preview::PreviewStore store(kSessionCacheBytes);
    const auto start = Clock::now();
    auto results = batch::run_pass(photos, store, nullptr, batch::PassOptions{threads, {}});
    const double s = seconds_since(start);
    if (!results) {
      std::fprintf(stderr, "pass: %s\n", results.error().message.c_str());
      std::exit(1);
    }
    std::printf("%s: %zu photos on %s: %.2f s, %.1f photos/s, peak RSS %ld MiB (%s)\n", label, photos.size(),
                threads == 0 ? "all cores" : "2 threads", s, photos.size() / s, peak_rss_mib(), load_average().c_str());
    std::printf("%s:   found %s\n", label, summary(*results).c_str());
  }
  const size_t sample = std::min<size_t>(photos.size(), 50);
  analyze::Analyzer analyzer;
  auto tier = face::FaceTier::create();
  if (!tier) {
    std::fprintf(stderr, "face tier: %s\n", tier.error().message.c_str());
    std::exit(1);
  }
  double decode_s = 0, analysis_s = 0, face_s = 0;
  size_t decoded = 0;
  for (size_t i = 0; i < sample; ++i) {
    auto t0 = Clock::now();
    auto p = preview::decode_preview(photos[i], preview::kDisplay);
    decode_s += seconds_since(t0);
    if (!p) continue;
    ++decoded;
    t0 = Clock::now();
    analyzer.analyze(*p->pixels);
    analysis_s += seconds_since(t0);
    t0 = Clock::now();
    (void)tier->analyze(*p->pixels);
    face_s += seconds_since(t0);
  }
  std::printf("%s: one thread, per photo: decode %.1f ms, analysis %.1f ms, face tier %.1f ms "
              "(%zu of %zu decoded, %s)\n",
              label, 1e3 * decode_s / sample, 1e3 * analysis_s / std::max<size_t>(decoded, 1),
              1e3 * face_s / std::max<size_t>(decoded, 1), decoded, sample, load_average().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  const fs::path shared = fs::path(QUORVANE_SHARED_DIR) / "fixtures";
  const fs::path dir = fs::temp_directory_path() / ("quorvane-pass-bench-" + std::to_string(::getpid()));
  std::printf("cores: %u, photos per folder: %zu\n", std::thread::hardware_concurrency(), count);

  // Embedded previews of 1440 to 1620 pixels on the long edge.
  std::vector<fs::path> raws;
  for (const char* f : {"canon-eos350d.cr2", "canon-eosr6.cr3", "fujifilm-s5pro.raf", "nikon-d70.nef",
                        "panasonic-lx3.rw2"}) {
    raws.push_back(shared / "raw" / f);
  }
  std::vector<fs::path> jpegs;
  for (const char* f : {"burst/burst-1.jpg", "burst/burst-4.jpg", "sharpness/sharp.jpg", "sharpness/blurred.jpg",
                        "exposure/normal.jpg", "exposure/overexposed.jpg", "faces/astronaut-eyes-open.jpg",
                        "faces/astronaut-both-eyes-closed-synthetic.jpg"}) {
    jpegs.push_back(shared / "jpeg" / f);
  }

  bench_folder("raw", make_folder(dir / "raw", raws, count));
  bench_folder("jpeg", make_folder(dir / "jpeg", jpegs, count));
  fs::remove_all(dir);
  std::printf("peak RSS: %ld MiB\n", peak_rss_mib());
  return 0;
}
