// Preview serving benchmark. Times the `preview` scheme's responder end to
// end: from a request made on a stand-in UI thread to its JPEG bytes arriving
// back there (where the shell hands them to the web view), over a folder of
// RAW files (copies of the shared fixtures with mid-size embedded previews):
//   - display previews the prefetcher already holds, while the user steps
//     through the folder (the prefetch jobs of each step run meanwhile);
//   - the same while a filmstrip of 12 thumbnails decodes on demand;
//   - the same while the suggestion pass runs;
//   - display previews decoded on demand (far from the focus);
//   - thumbnails the prefetcher holds, and thumbnails decoded on demand.
// Prints the median, the 95th percentile and the maximum of each case, with
// the load average at its end.
//
//   scheme_bench [photos=300]

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cull/preview_scheme.h"
#include "cull/run.h"
#include "cull/session.h"
#include "platform/common/core.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quorvane::platform::Response;
using quorvane::platform::SchemeRequest;
using quorvane::platform::detail::Core;
using quorvane::platform::detail::SchemeTask;
using quorvane_lib::cull::CullState;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

// The UI thread: runs posted work in order, as the shell's event loop does.
class UiThread {
 public:
  UiThread() : m_thread([this] { run(); }) {}
  ~UiThread() {
    post(nullptr);
    m_thread.join();
  }
  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(m_mutex);
      m_queue.push_back(std::move(fn));
    }
    m_wake.notify_one();
  }
  void call(const std::function<void()>& fn) {
    std::promise<void> done;
    post([&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }

 private:
  void run() {
    for (;;) {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [&] { return !m_queue.empty(); });
      auto fn = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      if (!fn) return;
      fn();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  std::thread m_thread;
};

struct Answer {
  int status = 0;
  size_t bytes = 0;
  double ms = 0;
};

// Sends a request from the UI thread; the future holds its answer once it is
// back on the UI thread, with the body copied as the shell copies it.
std::future<Answer> send(Core& core, UiThread& ui, std::string url) {
  auto answer = std::make_shared<std::promise<Answer>>();
  auto future = answer->get_future();
  const auto start = Clock::now();
  ui.post([&core, &ui, url = std::move(url), answer, start] {
    auto task = std::make_shared<SchemeTask>();
    task->finish = [&ui, answer, start](Response response) {
      ui.post([answer, start, response = std::move(response)] {
        const std::vector<uint8_t> handed_over(response.body);
        answer->set_value({response.status, handed_over.size(), ms_since(start)});
      });
    };
    quorvane_lib::cull::preview_protocol(core.handle(), SchemeRequest{url, "GET", "", ""},
                                         Core::make_responder(task));
  });
  return future;
}

Answer request(Core& core, UiThread& ui, std::string url) { return send(core, ui, std::move(url)).get(); }

std::string url(size_t index, char size) {
  return "preview://localhost/" + std::to_string(index) + "?s=" + size + "&v=1";
}

void report(const char* name, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-52s no samples\n", name);
    return;
  }
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * double(ms.size())))]; };
  std::printf("%-52s %4zu %8.1f %8.1f %8.1f   %s\n", name, ms.size(), at(0.5), at(0.95), ms.back(),
              load_average().c_str());
  std::fflush(stdout);
}

class Bench {
 public:
  Bench(fs::path folder, size_t count) : m_folder(std::move(folder)), m_count(count) {
    m_core->states.emplace(typeid(CullState), std::make_shared<CullState>());
  }

  CullState& state() { return m_core->handle().state<CullState>(); }

  void open() {
    auto opened = quorvane_lib::cull::cull_open_folder(m_folder.string(), state());
    if (!opened) {
      std::fprintf(stderr, "open: %s\n", opened.error().message.c_str());
      std::exit(1);
    }
  }

  bool holds(size_t index, quorvane_lib::cull::preview::PreviewSize size) {
    std::lock_guard lock(state().mutex);
    return state().session->store->contains((*state().session->photos)[index], size);
  }

  void wait_until_held(size_t index, quorvane_lib::cull::preview::PreviewSize size) {
    while (!holds(index, size)) std::this_thread::sleep_for(1ms);
  }

  // One step of a user moving to `index`: the focus moves on the UI thread,
  // and once the prefetcher holds the photo its display preview is asked for.
  double step(size_t index) {
    m_ui.call([&] { quorvane_lib::cull::cull_focus(index, state()); });
    wait_until_held(index, quorvane_lib::cull::preview::kDisplay);
    const Answer a = request(*m_core, m_ui, url(index, 'd'));
    check(a);
    return a.ms;
  }

  void check(const Answer& a) {
    if (a.status != 200 || a.bytes == 0) {
      std::fprintf(stderr, "preview answered %d with %zu bytes\n", a.status, a.bytes);
      std::exit(1);
    }
  }

  void prefetched_display() {
    open();
    std::vector<double> ms;
    for (size_t i = 0; i < std::min<size_t>(m_count, 120); ++i) {
      ms.push_back(step(i));
      std::this_thread::sleep_for(100ms);  // a brisk user's pace
    }
    report("display, prefetched, stepping", ms);
  }

  void prefetched_display_with_filmstrip() {
    open();
    std::vector<double> ms;
    constexpr size_t kStrip = 12;
    size_t next_thumb = 60;  // beyond every prefetch window of this run
    for (size_t i = 0; next_thumb + kStrip <= m_count; ++i, next_thumb += kStrip) {
      m_ui.call([&] { quorvane_lib::cull::cull_focus(i, state()); });
      wait_until_held(i, quorvane_lib::cull::preview::kDisplay);
      std::vector<std::future<Answer>> thumbs;
      for (size_t t = next_thumb; t < next_thumb + kStrip; ++t) thumbs.push_back(send(*m_core, m_ui, url(t, 't')));
      const Answer a = request(*m_core, m_ui, url(i, 'd'));
      check(a);
      ms.push_back(a.ms);
      for (auto& t : thumbs) check(t.get());
      std::this_thread::sleep_for(100ms);
    }
    report("display, prefetched, 12 thumbnails decoding", ms);
  }

  void prefetched_display_during_pass() {
    open();
    std::atomic<bool> running{true};
    std::thread pass([&] {
      auto results = quorvane_lib::cull::cull_run([](nlohmann::ordered_json) {}, state());
      if (!results) std::fprintf(stderr, "pass: %s\n", results.error().message.c_str());
      running = false;
    });
    std::vector<double> ms;
    for (size_t i = 0; i < m_count && (running || ms.size() < 20); ++i) {
      ms.push_back(step(i));
      std::this_thread::sleep_for(100ms);
    }
    pass.join();
    report("display, prefetched, suggestion pass running", ms);
  }

  void on_demand() {
    open();
    // Let the prefetch of the opening focus finish, so that it does not
    // compete with what is measured here.
    for (size_t i = 0; i <= std::min<size_t>(m_count - 1, 40); ++i) {
      wait_until_held(i, quorvane_lib::cull::preview::kThumb);
    }
    for (size_t i = 0; i <= std::min<size_t>(m_count - 1, 8); ++i) {
      wait_until_held(i, quorvane_lib::cull::preview::kDisplay);
    }
    std::vector<double> thumbs_held;
    for (size_t i = 0; i <= std::min<size_t>(m_count - 1, 40); ++i) {
      const Answer a = request(*m_core, m_ui, url(i, 't'));
      check(a);
      thumbs_held.push_back(a.ms);
    }
    std::vector<double> display;
    std::vector<double> thumbs;
    for (size_t i = 60; i + 1 < m_count && display.size() < 60; i += 2) {
      Answer a = request(*m_core, m_ui, url(i, 'd'));
      check(a);
      display.push_back(a.ms);
      a = request(*m_core, m_ui, url(i + 1, 't'));
      check(a);
      thumbs.push_back(a.ms);
    }
    report("display, decoded on demand", display);
    report("thumbnail, prefetched", thumbs_held);
    report("thumbnail, decoded on demand", thumbs);
  }

 private:
  fs::path m_folder;
  size_t m_count;
  std::shared_ptr<Core> m_core = std::make_shared<Core>();
  UiThread m_ui;
};

fs::path make_folder(const fs::path& dir, size_t count) {
  const fs::path raw = fs::path(QUORVANE_SHARED_DIR) / "fixtures/raw";
  const char* const sources[] = {"canon-eos350d.cr2", "canon-eosr6.cr3", "fujifilm-s5pro.raf", "nikon-d70.nef",
                                 "panasonic-lx3.rw2"};
  fs::create_directories(dir);
  for (size_t i = 0; i < count; ++i) {
    const fs::path src = raw / sources[i % std::size(sources)];
    char name[32];
    std::snprintf(name, sizeof name, "photo-%04zu", i);
    fs::copy_file(src, dir / (name + src.extension().string()), fs::copy_options::overwrite_existing);
  }
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = std::max<size_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300, 200);
  const fs::path dir = fs::temp_directory_path() / ("quorvane-scheme-bench-" + std::to_string(::getpid()));
  std::printf("cores: %u, RAW photos: %zu\n", std::thread::hardware_concurrency(), count);
  std::printf("%-52s %4s %8s %8s %8s   %s\n", "case (ms from request to answer)", "n", "p50", "p95", "max", "load");
  {
    Bench bench(make_folder(dir, count), count);
    bench.prefetched_display();
    bench.prefetched_display_with_filmstrip();
    bench.prefetched_display_during_pass();
    bench.on_demand();
  }
  fs::remove_all(dir);
  return 0;
}
