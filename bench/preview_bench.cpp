// Scan and preview throughput on a folder of 1,000 RAW files (copies of the
// shared fixtures) and 200 camera-size JPEG files, and JPEG thumbnails against
// vipsthumbnail on the same files in the same run.
//
//   preview_bench [work folder]   (default: a fresh folder under /tmp)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <tbb/parallel_for.h>

#include "quorvane_cull_engine/preview/decode.h"
#include "quorvane_cull_engine/preview/encode.h"
#include "quorvane_cull_engine/preview/meta.h"

namespace fs = std::filesystem;
namespace qp = quorvane_cull_engine::preview;
using Clock = std::chrono::steady_clock;

namespace {

// Over seven fixtures, 1000 copies make 142 full rounds and 6 more, so the first six fixtures get
// 143 copies each and the last gets 142.
constexpr int kRawFiles = 1000;
constexpr int kJpegFiles = 200;
constexpr uint32_t kJpegWidth = 6000;  // 24 MP, a common camera size
constexpr uint32_t kJpegHeight = 4000;

const char* const kRawFixtures[] = {"canon-eos350d.cr2", "canon-eosr6.cr3",    "nikon-d70.nef",
                                    "fujifilm-s5pro.raf", "panasonic-lx3.rw2", "canon-eos350d.dng",
                                    "sony-zv-e10-truncated.arw"};
// The fixtures whose embedded images include a mid-size preview (about 1.5 MP).
const char* const kMidSizeExtensions[] = {".cr2", ".cr3", ".nef", ".raf", ".rw2"};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A photo-like 24 MP picture: smooth gradients and shapes with sensor-like
// noise, so that the entropy decoder has a realistic amount of work.
qp::RgbImage camera_picture(unsigned seed) {
  qp::RgbImage image{kJpegWidth, kJpegHeight, std::vector<uint8_t>(size_t{kJpegWidth} * kJpegHeight * 3)};
  // A fixed seed gives the same noise on every run, so pictures built in different work folders
  // are comparable.
  std::minstd_rand random(seed);
  // The horizontal frequency takes five values, 0.002 to 0.006, and the diagonal term below takes
  // seven, so neighbouring seeds differ in shape as well as in noise.
  const double fx = 0.002 + 0.001 * (seed % 5);
  for (uint32_t y = 0; y < kJpegHeight; ++y) {
    for (uint32_t x = 0; x < kJpegWidth; ++x) {
      uint8_t* p = &image.data[(size_t{y} * kJpegWidth + x) * 3];
      const double base = 128 + 60 * std::sin(x * fx) * std::cos(y * 0.003) + 40 * std::sin((x + y) * 0.0007 * (seed % 7 + 1));
      // The cast to int comes before the subtraction because the generator is unsigned: a
      // remainder of 3 must become -5, not wrap around. The range is -8 to 8.
      const int noise = static_cast<int>(random() % 17) - 8;
      // One noise value serves all three channels. With these amplitudes base stays within 28 to
      // 228, and the clamp keeps the conversion to uint8_t defined if they are raised.
      p[0] = static_cast<uint8_t>(std::clamp(base + noise, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(base * 0.8 + 30 + noise, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(std::clamp(255 - base + noise, 0.0, 255.0));
    }
  }
  return image;
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<fs::path> make_raw_folder(const fs::path& folder) {
  fs::create_directories(folder);
  std::vector<fs::path> paths;
  const fs::path shared = fs::path(QUORVANE_SHARED_DIR) / "fixtures/raw";
  for (int i = 0; i < kRawFiles; ++i) {
    // The fixtures take turns: i = 9 gives index 2, so IMG_0009 is a .nef. The extension has to
    // survive the copy, since both the RAW check and the mid-size filter go by it.
    const fs::path source = shared / kRawFixtures[i % std::size(kRawFixtures)];
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d", i);
    const fs::path target = folder / (name + source.extension().string());
    // Files from an earlier run are kept, and copy_file would throw on an existing target. After a
    // change to the fixture list, use an empty folder, or old names with other extensions stay
    // behind and the scan meets them too.
    if (!fs::exists(target)) fs::copy_file(source, target);
    paths.push_back(target);
  }
  return paths;
}

std::vector<fs::path> make_jpeg_folder(const fs::path& folder) {
  fs::create_directories(folder);
  // Names are filled in before the parallel loop, so the tasks only read this vector and each one
  // writes its own file.
  std::vector<fs::path> paths(kJpegFiles);
  for (int i = 0; i < kJpegFiles; ++i) paths[i] = folder / ("DSC_" + std::to_string(1000 + i) + ".jpg");
  tbb::parallel_for(0, kJpegFiles, [&](int i) {
    if (fs::exists(paths[i])) return;
    // The index is the seed, so a file's content does not depend on which thread builds it. Each
    // running task holds an uncompressed picture of 72,000,000 bytes.
    const auto jpeg = qp::encode_jpeg(camera_picture(static_cast<unsigned>(i)), 92);
    if (jpeg) write_bytes(paths[i], *jpeg);
  });
  return paths;
}

// Rates are in files per second; ms_one is the one-thread time per file, so 20 ms goes with 50 per
// second.
struct Throughput {
  double per_second_one = 0;
  double per_second_all = 0;
  double ms_one = 0;
};

// Runs `work` on every path on this thread, then on all cores; counts failures.
Throughput measure(const std::vector<fs::path>& paths, const std::function<bool(const fs::path&)>& work) {
  Throughput t;
  // Atomic because the parallel loop adds to it from several threads. Both loops share it, so a
  // file that fails in each counts twice.
  std::atomic<int> failures{0};
  auto start = Clock::now();
  for (const auto& p : paths) failures += work(p) ? 0 : 1;
  const double one = seconds_since(start);
  start = Clock::now();
  // `work` is called from several threads at once here, so it must not change shared state without
  // locking.
  tbb::parallel_for(size_t{0}, paths.size(), [&](size_t i) { failures += work(paths[i]) ? 0 : 1; });
  const double all = seconds_since(start);
  // Failed files stay in the divisor, so a rate covers files attempted, not files decoded. `paths`
  // must not be empty, or the time per file has no meaning.
  t.per_second_one = paths.size() / one;
  t.per_second_all = paths.size() / all;
  t.ms_one = one * 1000 / paths.size();
  if (failures > 0) std::printf("  (%d failures)\n", failures.load());
  return t;
}

// Fills in just the path and the RAW flag instead of scanning, so the timing covers the decode
// and, if asked for, the encode, but not the folder's metadata.
bool preview_of(const fs::path& path, qp::PreviewSize size, bool encode) {
  qp::PhotoMeta photo;
  photo.path = path;
  photo.is_raw = qp::has_ext(path, qp::kRawExtensions);
  const auto preview = qp::decode_preview(photo, size);
  if (!preview) return false;
  return !encode || qp::encode_jpeg(*preview->pixels, 82).has_value();
}

// vipsthumbnail over `paths` split across `processes` at once, each single-threaded.
double vipsthumbnail_seconds(const std::vector<fs::path>& paths, const fs::path& out, unsigned processes) {
  fs::create_directories(out);
  const auto start = Clock::now();
  std::vector<pid_t> children;
  for (unsigned k = 0; k < processes; ++k) {
    std::vector<std::string> args = {"vipsthumbnail", "-s", "256", "-o", (out / "%s_t.jpg[Q=82]").string()};
    // Deals the files out in strides: with 8 processes, number 3 takes files 3, 11, 19 and so on,
    // 25 of the 200.
    for (size_t i = k; i < paths.size(); i += processes) args.push_back(paths[i].string());
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      // Set in the child, so the bench's own environment is unchanged. It leaves the process count
      // as the measure of how many cores are used.
      setenv("VIPS_CONCURRENCY", "1", 1);
      execvp("vipsthumbnail", argv.data());
      // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers copied from
      // the parent, which would otherwise print pending output twice, and 127 makes the parent
      // report a failure.
      _exit(127);
    }
    children.push_back(pid);
  }
  bool ok = true;
  // Every child is waited for even after one has failed, so none is left running into the next
  // measurement. The time ends with the slowest child.
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // A negative time marks failure; main tests for a value above zero before it divides by it.
  if (!ok) return -1;
  return seconds_since(start);
}

// A missed goal shows only in the printed text: main returns 0 either way.
const char* verdict(bool ok) { return ok ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  // The default folder has a fixed name and is not removed at the end, so a later run finds its
  // files already built.
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "quorvane-preview-bench";
  // hardware_concurrency may return 0 when the count is unknown, and zero processes would start no
  // vipsthumbnail at all.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf("preview bench: %u cores, work folder %s\n", cores, work.c_str());

  std::printf("building %d RAW copies and %d JPEGs of %ux%u …\n", kRawFiles, kJpegFiles, kJpegWidth, kJpegHeight);
  const auto raws = make_raw_folder(work / "raw");
  const auto jpegs = make_jpeg_folder(work / "jpeg");

  // Scan, warm: one run fills the page cache, the best of three counts.
  (void)qp::scan(work / "raw");
  double scan_best = 1e9;
  size_t listed = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    listed = qp::scan(work / "raw").size();
    scan_best = std::min(scan_best, seconds_since(start));
  }
  std::printf("\nscan of %zu RAW files (warm): %.3f s  [goal < 0.5 s: %s]\n", listed, scan_best,
              verdict(scan_best < 0.5));

  // Leaves out the .dng and .arw copies: five fixtures of 143 copies each, so 715 files. The 10 ms
  // goal is judged on these alone.
  std::vector<fs::path> mid_size;
  for (const auto& p : raws) {
    for (const char* ext : kMidSizeExtensions) {
      if (p.extension() == ext) mid_size.push_back(p);
    }
  }
  std::printf("\n%-34s %12s %12s %12s\n", "previews", "ms/one core", "/s one core", "/s all cores");
  const auto row = [&](const char* name, const Throughput& t) {
    std::printf("%-34s %12.2f %12.1f %12.1f\n", name, t.ms_one, t.per_second_one, t.per_second_all);
  };
  const auto raw_thumb = measure(raws, [](const fs::path& p) { return preview_of(p, qp::kThumb, false); });
  row("RAW thumbnail 256", raw_thumb);
  const auto mid_thumb = measure(mid_size, [](const fs::path& p) { return preview_of(p, qp::kThumb, false); });
  row("RAW thumbnail 256, mid-size preview", mid_thumb);
  row("RAW display 1600", measure(raws, [](const fs::path& p) { return preview_of(p, qp::kDisplay, false); }));
  const auto jpeg_thumb = measure(jpegs, [](const fs::path& p) { return preview_of(p, qp::kThumb, false); });
  row("JPEG thumbnail 256", jpeg_thumb);
  row("JPEG display 1600", measure(jpegs, [](const fs::path& p) { return preview_of(p, qp::kDisplay, false); }));
  // The only case that also encodes, at the quality vipsthumbnail is given, so this is the one
  // compared with it.
  const auto served = measure(jpegs, [](const fs::path& p) { return preview_of(p, qp::kThumb, true); });
  row("JPEG thumbnail 256 + JPEG q82", served);
  std::printf("RAW thumbnail with a mid-size preview on one core: %.2f ms  [goal < 10 ms: %s]\n", mid_thumb.ms_one,
              verdict(mid_thumb.ms_one < 10));

  // The same 256-pixel thumbnails, written as q82 JPEGs, by vipsthumbnail.
  const double vips_one = vipsthumbnail_seconds(jpegs, work / "vips-one", 1);
  const double vips_all = vipsthumbnail_seconds(jpegs, work / "vips-all", cores);
  if (vips_one > 0 && vips_all > 0) {
    // Compares files per second: if vipsthumbnail needs 4 s for 200 files, that is 50 per second,
    // and 60 per second here gives 1.20x.
    const double ratio_one = served.per_second_one / (jpegs.size() / vips_one);
    const double ratio_all = served.per_second_all / (jpegs.size() / vips_all);
    std::printf("\nvipsthumbnail 256, q82: %.1f /s one process, %.1f /s with %u processes\n", jpegs.size() / vips_one,
                jpegs.size() / vips_all, cores);
    std::printf("our JPEG thumbnails vs vipsthumbnail: %.2fx one core, %.2fx all cores  [goal >= 1.0: %s]\n",
                ratio_one, ratio_all, verdict(ratio_one >= 1.0 && ratio_all >= 1.0));
  } else {
    std::printf("\nvipsthumbnail could not run (libvips-tools missing?)\n");
  }

  rusage usage{};
  // Peak of this process since its start, including any building of JPEGs above; the vipsthumbnail
  // children are not counted. Linux reports it in KiB, hence the division by 1024.
  getrusage(RUSAGE_SELF, &usage);
  const double peak_mb = usage.ru_maxrss / 1024.0;
  std::printf("\npeak RSS: %.0f MB  [goal < 1229 MB: %s]\n", peak_mb, verdict(peak_mb < 1228.8));
  return 0;
}
