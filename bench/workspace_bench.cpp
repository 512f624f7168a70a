// The cull workspace on a folder of 3,000 RAW files (copies of the shared
// fixtures that carry a mid-size preview), in the real app, measured from the
// page with performance.now() around the display image's load and decode():
//
// - open: "Choose a folder" pressed to the first display image shown, and the
//   native scan alone (the folder command timed from the page) for comparison;
// - rested: the next photo after a rest long enough for the neighbours to be
//   prefetched, by ArrowRight and by the keep key;
// - jumps, held: photos nothing has prefetched (a pick 60 photos ahead in the
//   file list, and the landing of a key held down at 30 presses a second);
// - delivery: a display preview the native cache holds, fetched by a URL the
//   web view has not seen and decoded, against the same bytes decoded from
//   the web view's memory cache, alternating, in one run;
// - scroll: the longest gap between animation frames while the wheel scrolls
//   the filmstrip, and the longest the page's script spent on one notch;
// - steady: keeps at a photographer's steady 4 keys a second over 600 photos,
//   keep pressed to the next photo shown;
// - cull: every photo kept at full speed, the next key as soon as the photo
//   shows; then the web process's memory: resident, private (RssAnon),
//   proportional (Pss) and the peak resident set, sampled along the way.
//
// Every run starts from a known state: the shoot is made once in the work
// folder and reused while it is complete, and the app's profile (local storage
// with the last run's verdicts and cursor) is made anew. The load average is
// printed with each section: other work on the machine slows every figure.
//
// Needs the test build (automation and the folder dialog's test answer) and
// a display:
//   xvfb-run -a -s "-screen 0 1400x1000x24" dbus-run-session --
//     build-test/bench/workspace_bench [--work DIR] [section ...]
// Sections (all by default, in this order): open rested jumps held delivery
// scroll steady cull. "open" always runs: the others need the folder.

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app_bench.h"
#include "webdriver.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using quorvane::e2e::Driver;
using quorvane::e2e::Session;
using namespace app_bench;

namespace {

constexpr int kPhotos = 3000;
constexpr int kSteadyPhotos = 600;
constexpr int kSteadyIntervalMs = 250;  // 4 keys a second
constexpr int kDeliverySamples = 60;
const char* const kMidSizeFixtures[] = {"canon-eos350d.cr2", "canon-eosr6.cr3", "nikon-d70.nef", "fujifilm-s5pro.raf",
                                        "panasonic-lx3.rw2"};

std::string file_name(int i) {
  const fs::path fixture = kMidSizeFixtures[i % std::size(kMidSizeFixtures)];
  char name[32];
  std::snprintf(name, sizeof name, "IMG_%05d", i);
  return name + fixture.extension().string();
}

/// The shoot: made once, reused while it holds exactly the files a run makes.
fs::path ensure_shoot(const fs::path& folder) {
  const fs::path shared = fs::path(QUORVANE_SHARED_DIR) / "fixtures/raw";
  std::set<std::string> expected;
  for (int i = 0; i < kPhotos; ++i) expected.insert(file_name(i));
  bool complete = fs::is_directory(folder);
  if (complete) {
    size_t found = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      const fs::path fixture = shared / kMidSizeFixtures[std::atoi(name.c_str() + 4) % std::size(kMidSizeFixtures)];
      std::error_code error;
      if (!expected.contains(name) || fs::file_size(entry.path(), error) != fs::file_size(fixture)) {
        complete = false;
        break;
      }
      ++found;
    }
    complete = complete && found == expected.size();
  }
  if (complete) return folder;
  std::printf("making %d RAW copies under %s ...\n", kPhotos, folder.c_str());
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (int i = 0; i < kPhotos; ++i) {
    fs::copy_file(shared / kMidSizeFixtures[i % std::size(kMidSizeFixtures)], folder / file_name(i));
  }
  return folder;
}

json parsed(const json& text) { return json::parse(text.get<std::string>()); }

struct Memory {
  double rss = -1;
  double anon = -1;
  double pss = -1;
  double peak_rss = -1;  // VmHWM: the most it was resident at any time
};

/// The web process of the app, in MB: the page's memory, resident, private (anonymous) and proportional (the
/// libraries it shares with the app's other processes counted once between them).
Memory page_memory() {
  pid_t app = -1;
  for (const pid_t pid : children_named(-1, fs::path(QUORVANE_APP_BINARY).filename().string())) {
    std::error_code error;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == fs::path(QUORVANE_APP_BINARY)) app = pid;
  }
  Memory m;
  for (const pid_t web : children_named(app, "WebKitWebProcess")) {
    m = {proc_kib(web, "status", "VmRSS") / 1024.0, proc_kib(web, "status", "RssAnon") / 1024.0,
         proc_kib(web, "smaps_rollup", "Pss") / 1024.0, proc_kib(web, "status", "VmHWM") / 1024.0};
  }
  return m;
}

std::vector<double> values_of(const json& times) {
  std::vector<double> values;
  for (const auto& t : times) values.push_back(t.get<double>());
  return values;
}

/// One line of figures; answers the p95.
double report(const char* name, const std::vector<double>& values) {
  const double p95 = percentile(values, 95);
  std::printf("%-46s n=%-4zu median %7.1f ms   p95 %7.1f ms   max %7.1f ms   (load %s)\n", name, values.size(),
              percentile(values, 50), p95, values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()),
              load_average().c_str());
  std::fflush(stdout);
  return p95;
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
    // Loads `url` in an image of its own and decodes it: the time from the source being set to the picture
    // decoded, or -1 when it failed.
    decoded(url) {
      const image = new Image();
      image.decoding = 'async';
      const since = performance.now();
      image.src = url;
      return image.decode().then(() => performance.now() - since, () => -1);
    },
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

// Presses `key` `count` times, each after resting `rest` ms.
constexpr char kRested[] = R"JS(
  const [count, rest, key] = arguments;
  const done = arguments[arguments.length - 1];
  const b = window.__bench;
  b.rounds(count, 5000, async () => {
    await b.sleep(rest);
    return () => b.key(key);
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

// One delivery sample for the display preview URL `url`: its bytes are loaded into the web view's memory
// cache through one URL and left undecoded (which also has the native cache make and keep the preview); then,
// in the order `nativeFirst` says, the preview is decoded through a further URL the web view has not seen, so
// that the native side serves it, and through the first URL, from the bytes the web view holds.
constexpr char kDelivery[] = R"JS(
  const [url, tag, nativeFirst] = arguments;
  const done = arguments[arguments.length - 1];
  const b = window.__bench;
  const held = new Image();
  held.decoding = 'async';
  const inMemory = `${url}&bench=${tag}-memory`;
  new Promise((resolve) => {
    held.onload = held.onerror = resolve;
    held.src = inMemory;
  }).then(async () => {
    if (!held.naturalWidth) return done(JSON.stringify({ native: -1, memory: -1 }));
    await b.sleep(100);
    const fromNative = () => b.decoded(`${url}&bench=${tag}-native`);
    const fromMemory = () => b.decoded(inMemory);
    let native, memory;
    if (nativeFirst) {
      native = await fromNative();
      await b.sleep(50);
      memory = await fromMemory();
    } else {
      memory = await fromMemory();
      await b.sleep(50);
      native = await fromNative();
    }
    done(JSON.stringify({ native, memory }));
  });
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
        scrolled: strip.scrollLeft - start, work: Math.max(...work) }));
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

// Keeps `count` photos by key at a steady `interval` ms a key (a key that would fall before the photo shows
// waits for it): each keep timed to the next photo shown.
constexpr char kSteady[] = R"JS(
  const [count, interval] = arguments;
  const done = arguments[arguments.length - 1];
  const b = window.__bench;
  let due = performance.now();
  b.rounds(count, 5000, async () => {
    due += interval;
    await b.sleep(Math.max(0, due - performance.now()));
    due = Math.max(due, performance.now());
    return () => b.key('2');
  }).then(done);
)JS";

// Keeps `count` photos by key, each as soon as the photo before shows.
constexpr char kCull[] = R"JS(
  const [count] = arguments;
  const done = arguments[arguments.length - 1];
  const b = window.__bench;
  b.rounds(count, 5000, async () => () => b.key('2')).then(done);
)JS";

/// Runs `script` in chunks of at most `chunk` rounds, gathering the times. A script has 30 s: a chunk must end
/// well within that on a loaded machine.
std::vector<double> chunked(Session& session, const char* script, int total, int chunk, json extra, const char* what,
                            const std::function<void(int)>& after_chunk = {}) {
  std::vector<double> times;
  for (int done = 0; done < total;) {
    const int n = std::min(chunk, total - done);
    json args = json::array({n});
    for (const auto& a : extra) args.push_back(a);
    for (const double t : values_of(parsed(check(session.run_async(script, args), what)))) times.push_back(t);
    done += n;
    if (after_chunk) after_chunk(done);
  }
  return times;
}

void home(Session& session) {
  check(session.run("window.__bench.key('Home'); return true;"), "home");
  std::this_thread::sleep_for(1s);
}

void delivery(Session& session) {
  const std::string src = check(session.run("return document.querySelector('.viewer img.main').getAttribute('src');"), "src");
  const std::string generation = src.substr(src.find("&v="));
  std::vector<double> native, memory;
  for (int i = 0; i < kDeliverySamples; ++i) {
    // Photos in the middle of the folder, far from where the other sections go.
    const std::string url = "preview://localhost/" + std::to_string(1500 + 7 * i) + "?s=d" + generation;
    const json got = parsed(check(session.run_async(kDelivery, json::array({url, std::to_string(::getpid()) + "-" + std::to_string(i), i % 2 == 0})),
                                  "delivery"));
    if (got["native"].get<double>() < 0 || got["memory"].get<double>() < 0) die("a delivery sample failed to decode");
    native.push_back(got["native"].get<double>());
    memory.push_back(got["memory"].get<double>());
  }
  const double from_native = report("delivery: native cache, new URL, decoded", native);
  const double from_page = report("delivery: same bytes from web view memory", memory);
  std::printf("delivery p95 ratio (native / web view memory): %.2f (goal <= 1.5)\n", from_page > 0 ? from_native / from_page : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = fs::temp_directory_path() / "quorvane-workspace-bench";
  std::set<std::string> sections;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--work" && i + 1 < argc) {
      work = argv[++i];
    } else {
      sections.insert(arg);
    }
  }
  const auto wanted = [&](const char* name) { return sections.empty() || sections.contains(name); };
  std::printf("load average at start: %s\n", load_average().c_str());
  const fs::path shoot = ensure_shoot(work / "Shoot");
  // A fresh profile: an old one reopens the folder with its verdicts and cursor.
  const fs::path profile = work / "profile";
  fs::remove_all(profile);
  fs::create_directories(profile);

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
    std::printf("open to first display image shown: %.1f ms   (load %s)\n", open.get<double>(), load_average().c_str());
    std::this_thread::sleep_for(3s);

    std::vector<double> rested_keep;
    if (wanted("rested")) {
      report("next photo, prefetched (ArrowRight, rest 600 ms)", chunked(*session, kRested, 100, 25, {600, "ArrowRight"}, "rested steps"));
      rested_keep = chunked(*session, kRested, 100, 25, {600, "2"}, "rested keeps");
      report("keep to next photo, prefetched (rest 600 ms)", rested_keep);
    }
    if (wanted("jumps")) report("not prefetched: file-list pick 60 ahead", chunked(*session, kJumps, 30, 10, {60}, "jumps"));
    if (wanted("held")) report("not prefetched: landing of a held key", chunked(*session, kHeld, 20, 4, {15}, "held key"));
    if (wanted("delivery")) delivery(*session);
    if (wanted("scroll")) {
      home(*session);
      const json scroll = parsed(check(session->run_async(kScroll, json::array({4000, 120})), "scroll"));
      std::printf("filmstrip wheel scroll: %d frames, frame gap median %.1f ms, longest %.1f ms; page script per notch at most "
                  "%.1f ms; %.0f px   (load %s)\n",
                  scroll["frames"].get<int>(), scroll["median"].get<double>(), scroll["max"].get<double>(),
                  scroll["work"].get<double>(), scroll["scrolled"].get<double>(), load_average().c_str());
    }
    if (wanted("steady")) {
      home(*session);
      const auto steady = chunked(*session, kSteady, kSteadyPhotos, 40, {kSteadyIntervalMs}, "steady keeps");
      const double p95 = report("steady 4 keys/s: keep to next photo shown", steady);
      if (!rested_keep.empty()) {
        std::printf("steady p95 / rested keep p95: %.2f (goal <= 1.5), max %.1f ms (goal <= 100)\n",
                    p95 / std::max(1.0, percentile(rested_keep, 95)), *std::max_element(steady.begin(), steady.end()));
      }
    }
    if (wanted("cull")) {
      home(*session);
      const auto cull = chunked(*session, kCull, kPhotos, 50, json::array(), "cull", [](int done) {
        if (done % 500 != 0) return;
        const Memory m = page_memory();
        std::printf("  web process after %4d keeps: VmRSS %.0f MB, RssAnon %.0f MB   (load %s)\n", done, m.rss, m.anon,
                    load_average().c_str());
      });
      report("culling by key at full speed (keep to next shown)", cull);
      const json kept = check(session->run("return document.querySelector('.pane-stats .keep').textContent;"), "kept");
      std::this_thread::sleep_for(5s);
      const Memory after = page_memory();
      std::printf("web process, empty page: VmRSS %.1f MB, RssAnon %.1f MB, Pss %.1f MB\n", empty.rss, empty.anon, empty.pss);
      std::printf("web process after culling %s photos: VmRSS %.1f MB, RssAnon %.1f MB, Pss %.1f MB (VmRSS at its peak %.1f MB)\n",
                  kept.get<std::string>().c_str(), after.rss, after.anon, after.pss, after.peak_rss);
    }
  }
  fs::remove_all(profile);
  std::printf("load average at end: %s\n", load_average().c_str());
  return 0;
}
