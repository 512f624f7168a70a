// ArrowRight held through a folder of 300 photos of 24 MP, 200 of them JPEG
// files cut short (a card still being copied), against the same folder with
// every file whole, in the real app:
//
// - the presses: 299 at 8 a second, each from its key to the first animation
//   frame that shows the next photo's place in the status bar; a press that
//   falls due while the one before is still under way goes at once after it,
//   as a key's repeats queue up;
// - the CPU time of the app's process (the native side: prefetching, the
//   preview scheme) and of its web process (the page), while the key is held
//   and in the 10 s after the last press.
//
// The pictures are made once from the shared sample photos with ImageMagick
// (scaled to 6000 x 4000 with a film grain, so that each decodes like a
// camera's JPEG) into the work folder and reused while complete. Each folder
// runs in an app started afresh with a fresh profile. The load average is
// printed with each run: other work on the machine slows every figure.
//
// Needs the test build (automation and the folder dialog's test answer) and
// a display:
//   xvfb-run -a -s "-screen 0 1400x1000x24" dbus-run-session --
//     build-test/bench/cut_short_bench [--work DIR] [--runs N] [--app BINARY] [whole|cut ...]
// `--app` runs another build of the app (by default the one built beside it).

#include <sys/types.h>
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

#include "app_bench.h"
#include "webdriver.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using quorvane::e2e::Driver;
using quorvane::e2e::Session;
using namespace app_bench;

namespace {

constexpr int kPhotos = 300;
constexpr int kPressIntervalMs = 125;  // 8 keys a second
constexpr auto kAfter = 10s;           // CPU measured this long after the last press
const char* const kSamples[] = {"autumn-meadow", "balloons", "bridge",        "candles", "chairs",
                                "confetti",      "dandelions", "dogs-at-window", "dragonfly", "elopement",
                                "fig",           "forest-stream", "nuthatch"};

std::string file_name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
  return name;
}

// Two of every three photos are cut short; the first is whole, so that the
// folder opens on a picture.
bool is_cut(int i) { return i % 3 != 0; }

/// The 24 MP pictures, one per sample photo: made once, then reused.
std::vector<fs::path> ensure_pictures(const fs::path& folder) {
  const fs::path made = folder / ".made";
  std::vector<fs::path> pictures;
  for (const char* sample : kSamples) pictures.push_back(folder / (std::string(sample) + ".jpg"));
  if (fs::exists(made)) return pictures;
  std::printf("making %zu pictures of 6000 x 4000 under %s ...\n", pictures.size(), folder.c_str());
  std::fflush(stdout);
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (size_t k = 0; k < pictures.size(); ++k) {
    const fs::path source = fs::path(QUORVANE_SHARED_DIR) / "fixtures/samples" / (std::string(kSamples[k]) + ".jpg");
    const std::string command = "convert '" + source.string() +
                                "' -resize '6000x4000^' -gravity center -extent 6000x4000"
                                " -attenuate 0.4 +noise Gaussian -quality 92 '" +
                                pictures[k].string() + "'";
    if (std::system(command.c_str()) != 0) die("ImageMagick could not make " + pictures[k].string());
  }
  std::ofstream(made) << "complete\n";
  return pictures;
}

/// A folder of kPhotos: links to the pictures, and with `cut` the first 60% of
/// a picture written as a file of its own in two of every three places.
fs::path ensure_folder(const fs::path& folder, const std::vector<fs::path>& pictures, bool cut) {
  const fs::path made = folder.parent_path() / (folder.filename().string() + ".made");
  if (fs::exists(made)) return folder;
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (int i = 0; i < kPhotos; ++i) {
    const fs::path& picture = pictures[static_cast<size_t>(i) % pictures.size()];
    const fs::path target = folder / file_name(i);
    if (!cut || !is_cut(i)) {
      fs::create_hard_link(picture, target);
      continue;
    }
    std::ifstream in(picture, std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ofstream(target, std::ios::binary) << std::string_view(whole).substr(0, whole.size() * 6 / 10);
  }
  std::ofstream(made) << "complete\n";
  return folder;
}

/// User and system CPU seconds of a process, all its threads together.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // After the command's closing parenthesis: state is field 3, utime 14, stime 15.
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (fields.size() < 13) return -1;
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

struct Processes {
  pid_t app = -1;
  pid_t web = -1;
};

Processes find_processes(const fs::path& app) {
  Processes found;
  for (const pid_t pid : children_named(-1, app.filename().string())) {
    std::error_code error;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == app) found.app = pid;
  }
  if (found.app < 0) die("the app's process was not found");
  const auto web = children_named(found.app, "WebKitWebProcess");
  if (web.size() != 1) die("the app's web process was not found");
  found.web = web.front();
  return found;
}

struct Cpu {
  double app = 0;
  double web = 0;
};

Cpu cpu(const Processes& p) { return {cpu_seconds(p.app), cpu_seconds(p.web)}; }

// Opens the folder the dialog answers and resolves once the first photo's picture shows.
constexpr char kOpen[] = R"JS(
  const done = arguments[arguments.length - 1];
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Choose a folder');
  button.click();
  const shown = () => document.querySelector('.viewer img.main.is-current');
  const wait = () => (shown() ? done(true) : setTimeout(wait, 50));
  wait();
)JS";

// Starts the held key and returns at once; `window.__held` holds the result when the last press has shown.
constexpr char kHold[] = R"JS(
  const [count, interval, total] = arguments;
  window.__held = null;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const place = () => document.querySelector('.sb-center')?.textContent;
  (async () => {
    const presses = [];
    const start = performance.now();
    let due = start;
    for (let k = 0; k < count; k++) {
      await sleep(Math.max(0, due - performance.now()));
      due += interval;
      const want = `${k + 2} / ${total}`;
      const since = performance.now();
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true }));
      do await frame(); while (place() !== want);
      presses.push(performance.now() - since);
    }
    window.__held = JSON.stringify({ total: performance.now() - start, presses });
  })();
  return true;
)JS";

struct Run {
  double hold_s = 0;
  std::vector<double> presses;
  Cpu during;
  Cpu after;
};

Run hold_through(const fs::path& app, const fs::path& folder, const fs::path& work) {
  // A fresh profile: an old one reopens the folder with its cursor.
  const fs::path profile = work / "profile";
  fs::remove_all(profile);
  fs::create_directories(profile);
  Run run;
  {
    auto driver = check(Driver::start({"XDG_DATA_HOME=" + (profile / "data").string(), "XDG_CACHE_HOME=" + (profile / "cache").string()}),
                        "start WebKitWebDriver");
    auto session = check(Session::open(*driver, app.string(), {"--automation"}), "start the app");
    check(session->wait_for("#root *", 20s), "page");
    check(session->run("localStorage.setItem('quorvane.onboarded', '1'); location.reload(); return true;"), "skip the tour");
    std::this_thread::sleep_for(1s);
    check(session->wait_for_text("Choose a folder", 20s), "empty workspace");
    check(session->invoke("test.dialog_answer", {{"path", folder.string()}}), "answer the folder dialog");
    check(session->run_async(kOpen), "open");
    // At rest before the key goes down: what the open started has finished.
    std::this_thread::sleep_for(5s);
    const Processes processes = find_processes(app);

    const Cpu before = cpu(processes);
    check(session->run(kHold, json::array({kPhotos - 1, kPressIntervalMs, kPhotos})), "hold the key");
    json held;
    for (;;) {
      std::this_thread::sleep_for(100ms);
      held = check(session->run("return window.__held;"), "presses");
      if (!held.is_null()) break;
    }
    const Cpu last = cpu(processes);
    std::this_thread::sleep_for(kAfter);
    const Cpu later = cpu(processes);

    const json result = json::parse(held.get<std::string>());
    run.hold_s = result["total"].get<double>() / 1000;
    for (const auto& t : result["presses"]) run.presses.push_back(t.get<double>());
    run.during = {last.app - before.app, last.web - before.web};
    run.after = {later.app - last.app, later.web - last.web};
  }
  fs::remove_all(profile);
  return run;
}

void report(const char* name, const Run& run) {
  const auto longest = std::max_element(run.presses.begin(), run.presses.end());
  std::printf("%-6s %d presses in %5.1f s; press median %5.1f ms, p95 %6.1f ms, max %6.1f ms\n", name,
              static_cast<int>(run.presses.size()), run.hold_s, percentile(run.presses, 50), percentile(run.presses, 95),
              longest == run.presses.end() ? 0.0 : *longest);
  std::printf("       CPU while held: app %5.1f s, web %5.1f s;  in the %lld s after the last press: app %5.2f s, web %5.2f s"
              "   (load %s)\n",
              run.during.app, run.during.web, static_cast<long long>(kAfter.count()), run.after.app, run.after.web,
              load_average().c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = fs::temp_directory_path() / "quorvane-cut-short-bench";
  int runs = 1;
  fs::path app = QUORVANE_APP_BINARY;
  std::set<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--work" && i + 1 < argc) {
      work = argv[++i];
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--app" && i + 1 < argc) {
      app = fs::canonical(argv[++i]);
    } else if (arg == "whole" || arg == "cut") {
      folders.insert(arg);
    } else {
      die("unknown argument " + arg);
    }
  }
  const auto wanted = [&](const char* name) { return folders.empty() || folders.contains(name); };
  std::printf("load average at start: %s\n", load_average().c_str());
  const auto pictures = ensure_pictures(work / "pictures");
  const fs::path whole = ensure_folder(work / "Whole", pictures, false);
  const fs::path cut = ensure_folder(work / "Cut", pictures, true);
  std::printf("%d photos of 6000 x 4000 at %d keys a second; \"cut\": %d of them cut short to 60%%\n", kPhotos,
              1000 / kPressIntervalMs, kPhotos - (kPhotos + 2) / 3);

  for (int r = 0; r < runs; ++r) {
    if (wanted("whole")) report("whole", hold_through(app, whole, work));
    if (wanted("cut")) report("cut", hold_through(app, cut, work));
  }
  std::printf("load average at end: %s\n", load_average().c_str());
  return 0;
}
