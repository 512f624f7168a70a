// Upload benchmarks against the fake service, run as a process of its own:
//  1. throughput: one 200 MB file through `upload_file`, as a ratio to the
//     command-line curl putting the same bytes to the same service (goal >= 0.8);
//  2. card copy: 500 JPEG files written into a watched folder within 2 s; every
//     one must arrive exactly once and byte for byte, with this process's peak
//     RSS under 150 MB;
//  3. records: what the watch keeps for each photo it has sent, over 100,000
//     photos (a folder watched for a season), against a set of the same
//     paths (goal <= 3x).
// Prints one line per figure and exits non-zero when a goal is missed.

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/crypto.h"
#include "lib/http_client.h"
#include "lib/upload.h"
#include "lib/uploader.h"
#include "lib/watched_photos.h"

// Measures three things in turn and turns them into one exit code. The record measurement runs
// first and needs no service; throughput and card copy each get a fake service of their own, a
// child process that lives as long as the `Service` object in its block. Both work in one
// temporary directory, removed at the end. Peak RSS is counted over the life of the process, so
// the figure card copy prints also covers what ran before it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kBigFile = 200'000'000;
constexpr int kCardFiles = 500;
// 500 files of this size make 300 MB, about twice the RSS goal, so a sender that held the whole
// card in memory would miss it.
constexpr size_t kCardFileSize = 600'000;
constexpr double kThroughputGoal = 0.8;
// In KiB, the unit of /proc/self/status: 150 * 1024 = 153,600.
constexpr long kRssGoalKb = 150 * 1024;

// Owns the child process: leaving the scope stops it and waits for its end, so it is gone before
// the next one starts. Pass it by reference, since a copy would signal the same pid again.
struct Service {
  pid_t pid = -1;
  std::string base;
  ~Service() {
    // A pid of -1 passed to kill would signal every process the user may signal, so an unstarted
    // service must not get there.
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Starts the service with its stdout on a pipe and takes the first line it prints as the base URL.
// Blocks until that line ends or the service closes its output; an empty line counts as failure.
bool start_service(Service& service) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(QUORVANE_FAKE_SERVICE), nullptr};
  const int spawned = posix_spawn(&service.pid, QUORVANE_FAKE_SERVICE, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go, or the read below would never see end of file if
  // the child died without printing.
  close(out[1]);
  if (spawned != 0) return false;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') service.base += c;
  close(out[0]);
  return !service.base.empty();
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Uploads with PUT (-T) and returns curl's exit code, or -1 if it could not be started or was
// killed by a signal. -f turns HTTP errors into a non-zero exit; the empty "Expect:" drops the
// header that would have curl wait for a go-ahead before sending the body.
int run_curl(const std::string& file, const std::string& url) {
  pid_t pid;
  std::vector<std::string> args = {"curl", "-s", "-f", "-o", "/dev/null", "-H", "Expect:", "-T", file, url};
  // These pointers lead into the strings of `args`, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same seed gives the same bytes. Data goes out in chunks of 131,072 * 8 = 1,048,576 bytes:
// 200,000,000 bytes take 190 full chunks and a last one of 770,560.
void write_random_file(const fs::path& path, size_t size, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::ofstream out(path, std::ios::binary);
  std::vector<uint64_t> chunk(1 << 17);
  for (size_t written = 0; written < size;) {
    for (auto& v : chunk) v = gen();
    const size_t n = std::min(size - written, chunk.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
    written += n;
  }
}

long peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The number follows the six characters of the label; stol skips the blanks before it and
    // stops at the unit.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Lower case matters, as the result is compared as text with the service's own digest: 0xA7
// becomes "a7".
std::string hex(const std::array<uint8_t, 32>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// A part URL of a fresh upload on the service, for curl to put the big file to.
std::string part_url_for_curl(const std::string& base) {
  auto client = quorvane_lib::http::Client::make();
  auto response = client->send({"POST", base + "/api/ingest/uploads/create", "device-key-1",
                                nlohmann::json{{"name", "curl.bin"},
                                               {"partSize", quorvane_lib::kPartSize},
                                               {"size", kBigFile},
                                               {"type", "application/octet-stream"}}
                                    .dump(),
                                {}});
  if (!response || response->status != 200) return {};
  return nlohmann::json::parse(response->body)["partUrls"][0];
}

// Alternates the two uploaders for three rounds and keeps the best time of each, so a passing
// slowdown in one round does not decide the ratio.
bool throughput(const Service& service, const fs::path& dir) {
  const fs::path file = dir / "big.jpg";
  write_random_file(file, kBigFile, 1);
  const quorvane_lib::Config config{service.base, "device-key-1", ""};
  double ours = 1e9;
  double theirs = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    auto result = quorvane_lib::upload_file(file, config);
    if (!result) {
      std::printf("upload failed: %s\n", result.error().message.c_str());
      return false;
    }
    ours = std::min(ours, seconds_since(start));

    // Fetched before the clock restarts, so creating the upload is not charged to curl.
    const std::string url = part_url_for_curl(service.base);
    start = Clock::now();
    if (url.empty() || run_curl(file.string(), url) != 0) {
      std::printf("curl upload failed\n");
      return false;
    }
    theirs = std::min(theirs, seconds_since(start));
  }
  fs::remove(file);
  const double mb = static_cast<double>(kBigFile) / 1e6;
  // Times are inverse to speeds: 0.5 s for ours against 0.4 s for curl is 400 against 500 MB/s, a
  // ratio of 0.8.
  const double ratio = theirs / ours;
  std::printf("throughput: upload_file %.0f MB/s, curl %.0f MB/s, ratio %.2f (goal >= %.1f)\n", mb / ours,
              mb / theirs, ratio, kThroughputGoal);
  return ratio >= kThroughputGoal;
}

constexpr double kRecordGoal = 3.0;

// Bytes in allocated malloc blocks; the difference between two readings is what was built in
// between and is still alive.
size_t heap_in_use() { return mallinfo2().uordblks; }

bool records() {
  constexpr int kPhotos = 100'000;
  std::vector<std::string> paths;
  // The paths are built before the first reading, so neither measurement includes them.
  paths.reserve(kPhotos);
  for (int i = 0; i < kPhotos; ++i) {
    paths.push_back("/home/ana/Pictures/Auto upload/2026 season/day " + std::to_string(i / 500) + "/IMG_" +
                    std::to_string(10'000 + i) + ".jpg");
  }
  size_t before = heap_in_use();
  size_t set_bytes = 0;
  {
    // The inner block frees the set before the next baseline is read.
    const std::set<std::string> set(paths.begin(), paths.end());
    set_bytes = heap_in_use() - before;
  }
  before = heap_in_use();
  size_t record_bytes = 0;
  {
    quorvane_lib::WatchedPhotos photos;
    for (int i = 0; i < kPhotos; ++i) {
      const quorvane_lib::FileStamp file{1, static_cast<ino_t>(1000 + i), 4'000'000 + i, {1'766'000'000 + i, 0}};
      photos.put(paths[static_cast<size_t>(i)], {file, nullptr, false});
    }
    // Must be read while `photos` is still alive.
    record_bytes = heap_in_use() - before;
  }
  const double ratio = static_cast<double>(record_bytes) / static_cast<double>(set_bytes);
  std::printf("records: %zu bytes per photo sent, a set of the paths %zu: %.2fx (goal <= %.1fx)\n",
              record_bytes / kPhotos, set_bytes / kPhotos, ratio, kRecordGoal);
  return ratio <= kRecordGoal;
}

// Prepares the card and its digests first, starts the watch on an empty folder, then copies, so
// that every photo arrives as a new file. The verdict combines the uploader's events with the
// service's own listing.
bool card_copy(const Service& service, const fs::path& dir) {
  const fs::path card = dir / "card";
  const fs::path watched = dir / "watched";
  fs::create_directories(card);
  fs::create_directories(watched);
  std::map<std::string, std::string> digests;  // name → sha256
  for (int i = 0; i < kCardFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
    // A seed per file makes the contents differ, so bytes stored under the wrong name show up as a
    // mismatch.
    std::mt19937 gen(static_cast<unsigned>(100 + i));
    std::string bytes(kCardFileSize, '\0');
    for (auto& b : bytes) b = static_cast<char>(gen());
    bytes[0] = '\xFF';  // a JPEG's start-of-image marker
    bytes[1] = '\xD8';
    std::ofstream(card / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Hashed after the marker bytes are set, so the digest matches what was written.
    digests[name] = hex(quorvane_lib::crypto::sha256(bytes));
  }

  // Guards the two counters, which the event callback changes while this function waits. The
  // callback holds references to these locals, so the uploader has to be stopped before they go.
  std::mutex mutex;
  std::condition_variable changed;
  int done = 0;
  int failed = 0;
  quorvane_lib::UploaderEnv env;
  env.emit = [&](std::string_view, nlohmann::ordered_json event) {
    std::lock_guard lock(mutex);
    if (event["status"] == "done") ++done;
    if (event["status"] == "error") {
      ++failed;
      std::printf("upload error: %s\n", event["message"].get<std::string>().c_str());
    }
    changed.notify_all();
  };
  quorvane_lib::AppState state;
  if (!quorvane_lib::start_uploader(state, {service.base, "device-key-1", watched.string()}, env)) return false;

  const auto start = Clock::now();
  for (const auto& entry : fs::directory_iterator(card)) fs::copy_file(entry.path(), watched / entry.path().filename());
  const double copy_seconds = seconds_since(start);
  {
    std::unique_lock lock(mutex);
    // Failures count towards the total too, so an error does not hold the wait to its full 300 s.
    // A timeout needs no handling here: `done` then falls short and the goal is missed.
    changed.wait_for(lock, 300s, [&] { return done + failed >= kCardFiles; });
  }
  const double all_seconds = seconds_since(start);
  std::this_thread::sleep_for(2s);  // anything beyond 500 would show by now
  // The counters are read without the lock after this.
  quorvane_lib::stop_uploader(state);

  auto client = quorvane_lib::http::Client::make();
  auto listed = client->send({"GET", service.base + "/_fake/files", std::nullopt, std::nullopt, {}});
  int identical = 0;
  int stored = 0;
  // Without a listing both counts stay 0 and the goal is missed.
  if (listed) {
    for (const auto& file : nlohmann::json::parse(listed->body)) {
      const std::string key = file["key"];
      // For a key without a slash, rfind gives npos, and npos + 1 wraps to 0: the whole key is the
      // name.
      const std::string name = key.substr(key.rfind('/') + 1);
      if (!name.starts_with("IMG_")) continue;
      // Counts entries, not distinct names: all 500 photos plus one sent twice gives 501, which
      // misses the goal.
      ++stored;
      if (digests.contains(name) && digests[name] == file["sha256"]) ++identical;
    }
  }
  const long rss = peak_rss_kb();
  std::printf("card copy: %d files copied in %.2f s; %d done, %d failed in %.1f s; %d stored, %d byte-identical; "
              "peak RSS %.1f MB (goal < 150)\n",
              kCardFiles, copy_seconds, done, failed, all_seconds, stored, identical, static_cast<double>(rss) / 1024);
  return copy_seconds <= 2.0 && done == kCardFiles && failed == 0 && stored == kCardFiles &&
         identical == kCardFiles && rss < kRssGoalKb;
}

}  // namespace

int main() {
  // mkdtemp writes the final name over the X's, so it needs a writable string.
  std::string pattern = (fs::temp_directory_path() / "quorvane-bench-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  bool ok = records();
  {
    Service service;
    if (!start_service(service)) {
      std::printf("cannot start the fake service\n");
      return 1;
    }
    // The call stands left of `&&` so that it runs even when an earlier goal was missed.
    ok = throughput(service, dir) && ok;
  }
  {
    Service service;  // a fresh one, so the big files are gone from its memory
    if (!start_service(service)) return 1;
    ok = card_copy(service, dir) && ok;
  }
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
