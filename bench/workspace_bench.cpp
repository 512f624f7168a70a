// The cull workspace on a folder of 3,000 RAW files (copies of the shared
// fixtures that carry a mid-size preview), in the real app, measured from the
// page with performance.now() around the display image's load and decode():
//
// - open: "Choose a folder" pressed to the first display image shown, and the
//   native scan alone (the folder command timed from the page) for comparison;
// - next photo: ArrowRight to the next display image shown, after a rest long
//   enough for the neighbours to be prefetched, and for photos nothing has
//   prefetched (a pick 60 photos ahead in the file list, and the landing of a
//   key held down at 30 presses a second);
// - filmstrip scrolling: the longest gap between animation frames while the
//   wheel scrolls the strip, and the longest the page's script spent on one
//   wheel notch (WebKit reports no long tasks);
// - memory: the web process's resident set, its private part (RssAnon) and
//   its proportional share (Pss), on the empty page and after culling every
//   photo by key, with the peak resident set (WebKit has no performance.memory).
//
// Needs the test build (automation and the folder dialog's test answer) and
// a display:
//   xvfb-run -a -s "-screen 0 1400x1000x24" dbus-run-session -- build-test/bench/workspace_bench [work folder]

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "webdriver.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using quorvane::e2e::Driver;
using quorvane::e2e::Session;

namespace {

constexpr int kPhotos = 3000;
const char* const kMidSizeFixtures[] = {"canon-eos350d.cr2", "canon-eosr6.cr3", "nikon-d70.nef", "fujifilm-s5pro.raf",
                                        "panasonic-lx3.rw2"};

// The generated folder (about 1.4 GB), removed however the run ends unless the caller named it.
fs::path g_generated;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "workspace_bench: %s\n", what.c_str());
  std::error_code error;
  if (!g_generated.empty()) fs::remove_all(g_generated, error);
  std::exit(1);
}

template <typename T>
T check(quorvane::Result<T> result, const char* what) {
  if (!result) die(std::string(what) + ": " + result.error().message);
  return std::move(*result);
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

fs::path make_folder(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path shared = fs::path(QUORVANE_SHARED_DIR) / "fixtures/raw";
  for (int i = 0; i < kPhotos; ++i) {
    const fs::path from = shared / kMidSizeFixtures[i % std::size(kMidSizeFixtures)];
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05d", i);
    fs::copy_file(from, folder / (name + from.extension().string()), fs::copy_options::overwrite_existing);
  }
  return folder;
}

// A "Field:   123 kB" line of a /proc file of `pid` (status, smaps_rollup).
long proc_kib(pid_t pid, const char* file, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

std::vector<pid_t> children_named(pid_t parent, const std::string& suffix) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    if (pid <= 0) continue;
    std::error_code error;
    const std::string exe = fs::read_symlink(entry.path() / "exe", error).string();
    if (error || !exe.ends_with(suffix)) continue;
    if (parent < 0 || proc_kib(pid, "status", "PPid") == parent) found.push_back(pid);
  }
  return found;
}

json parsed(const json& text) { return json::parse(text.get<std::string>()); }

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5));
  return values[at];
}

struct Memory {
  long rss = -1;
  long anon = -1;
  long pss = -1;
  long peak_rss = -1;  // VmHWM: the most it was resident at any time
};

/// The web process of the app: the page's memory, resident, private (anonymous) and proportional (the
/// libraries it shares with the app's other processes counted once between them).
Memory page_memory() {
  pid_t app = -1;
  for (const pid_t pid : children_named(-1, fs::path(QUORVANE_APP_BINARY).filename().string())) {
    std::error_code error;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == fs::path(QUORVANE_APP_BINARY)) app = pid;
  }
  Memory m;
  for (const pid_t web : children_named(app, "WebKitWebProcess")) {
    m = {proc_kib(web, "status", "VmRSS"), proc_kib(web, "status", "RssAnon"), proc_kib(web, "smaps_rollup", "Pss"),
         proc_kib(web, "status", "VmHWM")};
  }
  return m;
}

void report(const char* name, const json& times) {
  std::vector<double> values;
  for (const auto& t : times) values.push_back(t.get<double>());
  std::printf("%-44s n=%-4zu median %7.1f ms   p95 %7.1f ms   max %7.1f ms\n", name, values.size(), percentile(values, 50),
              percentile(values, 95), values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()));
}

// Installed once: waits for the viewer's display image of another photo than
// `previous` to be current, then for its decode(); answers the time taken
// since `since`.
constexpr char kHelpers[] = R"JS(
  window.__bench = {
    current: () => document.querySelector('.viewer img.main.is-current'),
    shown(previous, since, limit) {
      return new Promise((resolve) => {
        let timer;
        const finish = (img) => {
          observer.disconnect();
          clearTimeout(timer);
          if (!img) return resolve(-1);
          img.decode().catch(() => {}).then(() => resolve(performance.now() - since));
        };
        const check = () => {
          const img = window.__bench.current();
          if (img && img.alt !== previous) finish(img);
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
        timer = setTimeout(() => finish(null), limit);
        check();
      });
    },
    // `count` rounds: `prepare` waits and answers the action, which is timed until the next photo shows.
    async rounds(count, limit, prepare) {
      const times = [];
      for (let i = 0; i < count; i++) {
        const act = await prepare();
        const previous = this.current()?.alt;
        const since = performance.now();
        act();
        times.push(await this.shown(previous, since, limit));
      }
      return JSON.stringify(times);
    },
    key(key) {
      window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    },
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  };
  return true;
)JS";

constexpr char kOpen[] = R"JS(
  const done = arguments[arguments.length - 1];
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Choose a folder');
  const since = performance.now();
  button.click();
  window.__bench.shown(undefined, since, 20000).then((ms) => done(JSON.stringify(ms)));
)JS";

// Steps forward `count` times, each after resting `rest` ms.
constexpr char kSteps[] = R"JS(
  const [count, rest] = arguments;
  const done = arguments[arguments.length - 1];
  const b = window.__bench;
  b.rounds(count, 5000, async () => {
    await b.sleep(rest);
    return () => b.key('ArrowRight');
  }).then(done);
)JS";

// Picks, in the file list, the photo `ahead` places after the cursor, `count` times.
constexpr char kJumps[] = R"JS(
  const [count, ahead] = arguments;
  const done = arguments[arguments.length - 1];
  const b = window.__bench;
  b.rounds(count, 5000, async () => {
    await b.sleep(300);
    const entries = document.querySelectorAll('.pane-files [role=option]');
    const at = [...entries].findIndex((e) => e.getAttribute('aria-current') === 'true');
    return () => entries[Math.min(entries.length - 1, at + ahead)].click();
  }).then(done);
)JS";

// A key held down: `presses` ArrowRight at 30 a second, timed from the last one.
constexpr char kHeld[] = R"JS(
  const [count, presses] = arguments;
  const done = arguments[arguments.length - 1];
  const b = window.__bench;
  b.rounds(count, 5000, async () => {
    await b.sleep(400);
    for (let k = 0; k < presses - 1; k++) {
      b.key('ArrowRight');
      await b.sleep(33);
    }
    return () => b.key('ArrowRight');
  }).then(done);
)JS";

// The wheel over the strip for `ms`, one notch per frame; the frame gaps meanwhile, and the longest time the
// page's script spent on one notch.
constexpr char kScroll[] = R"JS(
  const [ms, notch] = arguments;
  const done = arguments[arguments.length - 1];
  const strip = document.querySelector('.strip');
  const start = strip.scrollLeft;
  const gaps = [];
  const work = [];
  let last = null;
  const until = performance.now() + ms;
  const frame = (t) => {
    if (last !== null) gaps.push(t - last);
    last = t;
    if (t > until) {
      const sorted = [...gaps].sort((a, b) => a - b);
      done(JSON.stringify({ frames: gaps.length, max: sorted[sorted.length - 1], median: sorted[sorted.length >> 1],
        scrolled: strip.scrollLeft - start, work: Math.max(...work),
        longtask: (typeof PerformanceObserver !== 'undefined' && (PerformanceObserver.supportedEntryTypes || []).includes('longtask')) }));
      return;
    }
    const before = performance.now();
    strip.dispatchEvent(new WheelEvent('wheel', { deltaY: notch, bubbles: true, cancelable: true }));
    // The page's own work for the notch: the wheel handler and the re-render of the strip it causes.
    Promise.resolve().then(() => work.push(performance.now() - before));
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
)JS";

// The scan alone: the folder opened by its command, as the page's source does, without showing it.
constexpr char kScan[] = R"JS(
  const [path] = arguments;
  const done = arguments[arguments.length - 1];
  const since = performance.now();
  window.quorvane.invoke('cull_open_folder', { path }).then((photos) => done(JSON.stringify({ ms: performance.now() - since, n: photos.length })));
)JS";

// Keeps `count` photos by key, each once its display image shows; answers the time per photo.
constexpr char kCull[] = R"JS(
  const [count] = arguments;
  const done = arguments[arguments.length - 1];
  const b = window.__bench;
  b.rounds(count, 2000, async () => () => b.key('2')).then(done);
)JS";

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("quorvane-workspace-bench-" + std::to_string(::getpid()));
  if (argc <= 1) g_generated = work;
  std::printf("load average at start: %s\n", load_average().c_str());
  std::printf("making %d RAW copies under %s ...\n", kPhotos, work.c_str());
  const fs::path shoot = make_folder(work / "Shoot");
  const fs::path profile = work / "profile";

  {
    auto driver = check(Driver::start({"XDG_DATA_HOME=" + (profile / "data").string(), "XDG_CACHE_HOME=" + (profile / "cache").string()}),
                        "start WebKitWebDriver");
    auto session = check(Session::open(*driver, QUORVANE_APP_BINARY, {"--automation"}), "start the app");
    // No first-run tour: the page starts as on any later launch.
    check(session->wait_for("#root *", 20s), "page");
    check(session->run("localStorage.setItem('quorvane.onboarded', '1'); location.reload(); return true;"), "skip the tour");
    std::this_thread::sleep_for(1s);
    check(session->wait_for_text("Choose a folder", 20s), "empty workspace");
    check(session->run(kHelpers), "install helpers");
    std::this_thread::sleep_for(2s);
    const Memory empty = page_memory();
    const json scan = parsed(check(session->run_async(kScan, json::array({shoot.string()})), "scan"));
    std::printf("scan alone (cull_open_folder of %d files): %.1f ms\n", scan["n"].get<int>(), scan["ms"].get<double>());
    check(session->invoke("test.dialog_answer", {{"path", shoot.string()}}), "answer the folder dialog");
    std::this_thread::sleep_for(1s);

    const json open = parsed(check(session->run_async(kOpen), "open"));
    std::printf("open to first display image shown: %.1f ms\n", open.get<double>());
    std::this_thread::sleep_for(3s);

    json prefetched = json::array();
    for (int chunk = 0; chunk < 4; ++chunk) {
      for (const auto& t : parsed(check(session->run_async(kSteps, json::array({25, 600})), "prefetched steps"))) prefetched.push_back(t);
    }
    report("next photo, prefetched (rest 600 ms)", prefetched);
    json jumps = json::array();
    for (int chunk = 0; chunk < 3; ++chunk) {
      for (const auto& t : parsed(check(session->run_async(kJumps, json::array({10, 60})), "jumps"))) jumps.push_back(t);
    }
    report("not prefetched: file-list pick 60 ahead", jumps);
    json held = json::array();
    for (int chunk = 0; chunk < 5; ++chunk) {
      for (const auto& t : parsed(check(session->run_async(kHeld, json::array({4, 15})), "held key"))) held.push_back(t);
    }
    report("not prefetched: landing of a held key", held);

    check(session->run("window.__bench.key('Home'); return true;"), "home");
    std::this_thread::sleep_for(1s);
    const json scroll = parsed(check(session->run_async(kScroll, json::array({4000, 120})), "scroll"));
    std::printf("filmstrip wheel scroll: %d frames, frame gap median %.1f ms, longest %.1f ms; page script per notch at most %.1f ms; "
                "%.0f px (long-task entries: %s)\n",
                scroll["frames"].get<int>(), scroll["median"].get<double>(), scroll["max"].get<double>(), scroll["work"].get<double>(),
                scroll["scrolled"].get<double>(), scroll["longtask"].get<bool>() ? "yes" : "no");

    check(session->run("window.__bench.key('Home'); return true;"), "home");
    std::this_thread::sleep_for(1s);
    json cull = json::array();
    for (int left = kPhotos; left > 0; left -= 100) {
      for (const auto& t : parsed(check(session->run_async(kCull, json::array({std::min(left, 100)})), "cull"))) cull.push_back(t);
    }
    report("culling by key (keep, then next shown)", cull);
    const json kept = check(session->run("return document.querySelector('.pane-stats .keep').textContent;"), "kept");
    std::this_thread::sleep_for(5s);
    const Memory after = page_memory();
    std::printf("web process, empty page: VmRSS %.1f MB, RssAnon %.1f MB, Pss %.1f MB\n", empty.rss / 1024.0, empty.anon / 1024.0,
                empty.pss / 1024.0);
    std::printf("web process after culling %s photos: VmRSS %.1f MB, RssAnon %.1f MB, Pss %.1f MB (VmRSS at its peak %.1f MB)\n",
                kept.get<std::string>().c_str(), after.rss / 1024.0, after.anon / 1024.0, after.pss / 1024.0, after.peak_rss / 1024.0);
  }
  std::printf("load average at end: %s\n", load_average().c_str());
  if (argc <= 1) fs::remove_all(work);
  return 0;
}
