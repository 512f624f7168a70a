// Photos landing in a watched folder the ways photographers land them: copy,
// sync and unpack tools, moves, importers with a staging folder, slow
// writers, bursts, folders renamed while their photos wait for a slow
// service, and a second copy over the first. Each way is one row of one
// table; each row checks that every photo is sent once, whole, as last
// written, under the path where it ended up, and that the log holds no
// failed row but for a photo written again while it was being sent.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "fake_service.h"
#include "lib/uploader.h"
#include "support/fixtures.h"
#include "support/waiting.h"

extern char** environ;

namespace quorvane_lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane_test::eventually;
using quorvane_test::FakeService;
using quorvane_test::Fault;
using quorvane_test::TempDir;
using Clock = std::chrono::steady_clock;

// The "upload" events as the page receives them. Shared with the uploader,
// which may still hold it after a row ends when a faulty uploader is late.
class Log {
 public:
  void add(nlohmann::ordered_json event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
    m_told_at.push_back(Clock::now());
  }
  std::vector<nlohmann::ordered_json> all() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  Clock::time_point told_at(size_t index) const {
    std::lock_guard lock(m_mutex);
    return m_told_at.at(index);
  }
  size_t count(std::string_view status) const {
    std::lock_guard lock(m_mutex);
    return static_cast<size_t>(
        std::count_if(m_events.begin(), m_events.end(), [&](const auto& e) { return e["status"] == status; }));
  }
  // Whether the file at `id` has an error row that says `message`.
  bool failed(const fs::path& id, std::string_view message) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_events.begin(), m_events.end(), [&](const auto& e) {
      return e["id"] == id.string() && e["status"] == "error" && e["message"] == message;
    });
  }
  // Whether the file at `id` has its result ("done" or "error").
  bool finished(const fs::path& id) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_events.begin(), m_events.end(),
                       [&](const auto& e) { return e["id"] == id.string() && e["status"] != "start"; });
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<nlohmann::ordered_json> m_events;
  std::vector<Clock::time_point> m_told_at;
};

// One photo of a card: where it is on the card and its bytes, which no other
// photo of the row shares, so that a photo sent in another's place shows.
struct CardPhoto {
  fs::path relative;
  std::string bytes;
};
using Card = std::vector<CardPhoto>;

// A small JPEG-shaped file of `size` bytes that only `seed` makes.
std::string photo_bytes(const std::string& seed, size_t size) {
  std::string bytes = "\xFF\xD8\xFF\xE0" + seed + '\0';
  std::mt19937 random(static_cast<uint32_t>(std::hash<std::string>{}(seed)));
  while (bytes.size() + 2 < size) bytes.push_back(static_cast<char>(random()));
  return bytes + "\xFF\xD9";
}

struct CardShape {
  int count = 12;
  const char* folder = "DCIM/100QRVN";  // where a camera keeps them; "" for a flat folder
  const char* prefix = "IMG_";
  size_t smallest = 16'000;
  size_t largest = 32'000;
};

// The photos of a card, not yet written; `tag` makes their bytes the row's own.
Card plan_card(const std::string& tag, const CardShape& shape = {}) {
  Card card;
  for (int i = 1; i <= shape.count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d.JPG", shape.prefix, i);
    const size_t size = shape.smallest + (shape.largest - shape.smallest) * static_cast<size_t>(i) /
                                             static_cast<size_t>(shape.count);
    card.push_back({fs::path(shape.folder) / name, photo_bytes(tag + "/" + name, size)});
  }
  return card;
}

void write_card(const Card& card, const fs::path& at) {
  for (const CardPhoto& photo : card) {
    fs::create_directories((at / photo.relative).parent_path());
    quorvane_test::write_file(at / photo.relative, photo.bytes);
  }
}

// A folder that removes itself, under `parent` (on a file system of its own).
class ScratchDir {
 public:
  explicit ScratchDir(const fs::path& parent) {
    std::string pattern = (parent / "quorvane-landing-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

std::optional<dev_t> device_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_dev;
}

// The words of the row of a photo written again while it was being sent.
constexpr std::string_view kChangedWhileSent = "the file changed while it was being sent";

// A photo as the row expects it to be sent.
struct Expected {
  fs::path final;                // where it ends up: its log row's id
  std::vector<fs::path> before;  // where it was on its way, until the row's last move
  std::string bytes;             // as last written
  // Written again over these bytes: sent whole before that, it keeps them;
  // being sent as it was written again, it fails, and its row says so.
  std::optional<std::string> earlier;
};

// What a row is given to land its photos, and where it says what it expects.
struct Landing {
  fs::path root;    // the watched folder
  fs::path beside;  // a folder outside the watched tree, on the same file system
  fs::path tool_output;
  std::shared_ptr<Log> log;
  std::vector<Expected> photos;
  // When the row's last move was complete: only a photo's upload told
  // before then may carry a path the photo had on its way there.
  Clock::time_point moved_at{};

  void moved() { moved_at = Clock::now(); }

  // The card's photos as they end up under `at`; `before`: where each was
  // on its way there.
  void expect(const Card& card, const fs::path& at,
              const std::function<std::vector<fs::path>(const CardPhoto&, const fs::path& final)>& before = nullptr) {
    for (const CardPhoto& photo : card) {
      const fs::path final = at / photo.relative;
      photos.push_back({final, before ? before(photo, final) : std::vector<fs::path>{}, photo.bytes, {}});
    }
  }

  // The card's photos under `at`, written there as `first` was and then again.
  void expect_written_again(const Card& first, const Card& again, const fs::path& at) {
    for (size_t i = 0; i < again.size(); ++i) {
      photos.push_back({at / again[i].relative, {}, again[i].bytes, first.at(i).bytes});
    }
  }

  // Runs a tool to its end, its arguments as given: no shell reads the paths.
  void run(const std::vector<std::string>& args, const fs::path& cwd = {}) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, tool_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << args[0] << ": " << std::strerror(spawned) << " (scripts/setup.sh installs it)";
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream output(tool_output);
    const std::string said((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args[0] << " failed: " << said;
  }

  // Waits until `count` uploads have started (and so hold their place among
  // the few that run at once); the bound only catches a queue that never moves.
  void wait_started(size_t count) {
    ASSERT_TRUE(eventually([&] { return log->count("start") >= count; }, 120s)) << "uploads never started";
  }
};

// How long a photo whose writer's close the watch never saw must stay
// unchanged, where the row does not depend on it: every tool here closes
// what it writes, and only the photos the watch finds by reading a new
// folder wait this out.
constexpr std::chrono::milliseconds kToolQuiet = 3s;
// A service slow enough that most of a card waits its turn behind the few
// uploads that run at once.
constexpr std::chrono::milliseconds kSlowCreate = 400ms;

struct Row {
  const char* name;
  std::function<void(Landing&)> land;
  std::chrono::milliseconds quiet = kToolQuiet;  // the product's own for a writer that pauses
  std::chrono::milliseconds create_stall{0};
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Between an upload taking its photo's path and telling its start: a thread
// preempted in between on a loaded machine, nothing like a later send.
constexpr auto kStartToldLate = 250ms;

const CardShape kFlat{.folder = ""};

// The card's photos written in steps by a writer that keeps each file open
// while it writes it, pausing `pause` in the middle of the sixth.
void write_in_steps(Landing& l, std::chrono::milliseconds pause) {
  const Card card = plan_card("steps", kFlat);
  fs::create_directories(l.root / "shoot");
  constexpr size_t kStep = 4096;
  for (size_t i = 0; i < card.size(); ++i) {
    std::ofstream out(l.root / "shoot" / card[i].relative, std::ios::binary);
    for (size_t at = 0; at < card[i].bytes.size(); at += kStep) {
      out << card[i].bytes.substr(at, kStep) << std::flush;
      const bool middle = i == 5 && at / kStep == card[i].bytes.size() / kStep / 2;
      std::this_thread::sleep_for(middle ? pause : 10ms);
    }
  }
  l.expect(card, l.root / "shoot");
}

// A folder of `card` photos written into `tmp/` while a slow service lets
// only a few uploads run; the folder is renamed once the first few have
// started, so that the rest wait their turn under a path that is gone.
Card land_and_start(Landing& l, const std::string& tag) {
  const Card card = plan_card(tag, kFlat);
  fs::create_directories(l.root / "tmp");
  write_card(card, l.root / "tmp");
  l.wait_started(kParallelUploads);
  return card;
}

std::vector<fs::path> was_in_tmp(const CardPhoto& photo, const fs::path& root) {
  return {root / "tmp" / photo.relative};
}

// rsync with its updates held back until the end, with `options` of its own.
std::function<void(Landing&)> rsync_delay_updates(std::string tag, std::vector<std::string> options) {
  return [tag = std::move(tag), options = std::move(options)](Landing& l) {
    const Card card = plan_card(tag);
    write_card(card, l.beside / "card");
    std::vector<std::string> command = {"rsync", "-a", "--delay-updates"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back((l.beside / "card").string() + "/");
    command.push_back((l.root / "x").string() + "/");
    l.run(command);
    l.moved();
    l.expect(card, l.root / "x", [](const CardPhoto&, const fs::path& final) {
      return std::vector<fs::path>{final.parent_path() / ".~tmp~" / final.filename()};
    });
  };
}

std::vector<Row> rows() {
  return {
      {"cp_r",
       [](Landing& l) {
         const Card card = plan_card("cp");
         write_card(card, l.beside / "card");
         l.run({"cp", "-r", (l.beside / "card").string(), l.root.string() + "/"});
         l.expect(card, l.root / "card");
       }},
      {"rsync",
       [](Landing& l) {
         const Card card = plan_card("rsync");
         write_card(card, l.beside / "card");
         l.run({"rsync", "-a", (l.beside / "card").string() + "/", (l.root / "x").string() + "/"});
         l.expect(card, l.root / "x");
       }},
      // rsync keeps each file in `.~tmp~/` under its own name and moves them
      // all into place at the end.
      {"rsync_delay_updates", rsync_delay_updates("rsync-delay", {})},
      // A card read slowly: its first photos wait in `.~tmp~/` for seconds.
      {"rsync_delay_updates_bwlimit", rsync_delay_updates("rsync-bwlimit", {"--bwlimit=96"})},
      {"tar_x",
       [](Landing& l) {
         const Card card = plan_card("tar");
         write_card(card, l.beside / "card");
         const fs::path archive = l.beside / "card.tar";
         l.run({"tar", "-cf", archive.string(), "-C", l.beside.string(), "card"});
         l.run({"tar", "-xf", archive.string(), "-C", l.root.string()});
         l.expect(card, l.root / "card");
       }},
      {"unzip",
       [](Landing& l) {
         const Card card = plan_card("zip");
         write_card(card, l.beside / "card");
         const fs::path archive = l.beside / "card.zip";
         l.run({"zip", "-q", "-r", archive.string(), "card"}, l.beside);
         l.run({"unzip", "-q", archive.string(), "-d", l.root.string()});
         l.expect(card, l.root / "card");
       }},
      {"mv_within_the_file_system",
       [](Landing& l) {
         const Card card = plan_card("mv");
         write_card(card, l.beside / "card");
         l.run({"mv", (l.beside / "card").string(), (l.root / "card").string()});
         l.expect(card, l.root / "card");
       }},
      // mv copies and removes when the card is on another file system.
      {"mv_across_file_systems",
       [](Landing& l) {
         const ScratchDir other("/dev/shm");
         if (other.path().empty() || device_of(other.path()) == device_of(l.root)) {
           GTEST_SKIP() << "no second file system to move from (/dev/shm)";
         }
         const Card card = plan_card("mv-across");
         write_card(card, other.path() / "card");
         l.run({"mv", (other.path() / "card").string(), (l.root / "card").string()});
         l.expect(card, l.root / "card");
       }},
      // An importer that copies each photo into a hidden staging folder inside
      // the tree, then moves it into place.
      {"importer_with_a_staging_folder",
       [](Landing& l) {
         const Card card = plan_card("import", kFlat);
         fs::create_directories(l.root / ".import");
         fs::create_directories(l.root / "shoot");
         for (const CardPhoto& photo : card) {
           quorvane_test::write_file(l.root / ".import" / photo.relative, photo.bytes);
           fs::rename(l.root / ".import" / photo.relative, l.root / "shoot" / photo.relative);
         }
         l.moved();
         l.expect(card, l.root / "shoot", [&l](const CardPhoto& photo, const fs::path&) {
           return std::vector<fs::path>{l.root / ".import" / photo.relative};
         });
       }},
      {"writer_pausing_1200ms", [](Landing& l) { write_in_steps(l, 1200ms); }, UploaderEnv{}.quiet},
      {"writer_pausing_3s", [](Landing& l) { write_in_steps(l, 3s); }, UploaderEnv{}.quiet},
      {"burst_of_500",
       [](Landing& l) {
         const Card card =
             plan_card("burst", {.count = 500, .folder = "", .prefix = "BURST_", .smallest = 1'000, .largest = 3'000});
         write_card(card, l.root / "burst");
         l.expect(card, l.root / "burst");
       }},
      // The photographer names the day's folder while it uploads.
      {"folder_renamed_while_photos_wait_for_a_slow_service",
       [](Landing& l) {
         const Card card = land_and_start(l, "renamed");
         fs::rename(l.root / "tmp", l.root / "shoot");
         l.moved();
         l.expect(card, l.root / "shoot",
                  [&l](const CardPhoto& photo, const fs::path&) { return was_in_tmp(photo, l.root); });
       },
       kToolQuiet, kSlowCreate},
      // The temporary name is used again at once for the next card, whose
      // photos have the same names.
      {"folder_renamed_and_its_name_used_again_while_photos_wait",
       [](Landing& l) {
         const Card first = land_and_start(l, "first");
         fs::rename(l.root / "tmp", l.root / "card1");
         fs::create_directory(l.root / "tmp");
         l.moved();
         const Card second = plan_card("second", kFlat);
         write_card(second, l.root / "tmp");
         l.expect(first, l.root / "card1",
                  [&l](const CardPhoto& photo, const fs::path&) { return was_in_tmp(photo, l.root); });
         l.expect(second, l.root / "tmp");
       },
       kToolQuiet, kSlowCreate},
      // The card copied again over the first copy while most of it waits its
      // turn, its photos changed since (edited in camera, or an export saved
      // again under the same names): each is sent as last written, or fails
      // for being written while it was sent.
      {"cp_again_over_the_first_while_it_waits_for_a_slow_service",
       [](Landing& l) {
         const Card first = plan_card("first copy");
         write_card(first, l.beside / "card");
         l.run({"cp", "-r", (l.beside / "card").string(), l.root.string() + "/"});
         l.wait_started(kParallelUploads);
         const Card again = plan_card("copied again", {.smallest = 40'000, .largest = 64'000});
         write_card(again, l.beside / "again");
         l.run({"cp", "-rT", (l.beside / "again").string(), (l.root / "card").string()});
         l.expect_written_again(first, again, l.root / "card");
       },
       kToolQuiet, kSlowCreate},
  };
}

// Up to a few of `items`, and how many there were.
std::string some(const std::vector<std::string>& items) {
  std::ostringstream out;
  out << items.size() << ":";
  for (size_t i = 0; i < items.size() && i < 8; ++i) out << "\n    " << items[i];
  if (items.size() > 8) out << "\n    ...";
  return out.str();
}

// Each photo's bytes reached the service whole and once, nothing else did,
// and no photo had a second upload begun (one that failed counts too).
void expect_sent_once_whole(const Landing& l, const FakeService& service, const fs::path& mark) {
  const auto relative = [&](const fs::path& path) { return path.lexically_relative(l.root).string(); };
  const auto uploads = service.completed_uploads();
  std::map<std::string, int> unclaimed;  // by bytes
  for (const auto& upload : uploads) {
    if (upload.name != mark.filename()) ++unclaimed[upload.bytes];
  }
  std::vector<std::string> missing, twice, stray;
  for (const Expected& p : l.photos) {
    int times = 0;
    for (const auto& bytes : {std::optional(p.bytes), p.earlier}) {
      const auto it = bytes ? unclaimed.find(*bytes) : unclaimed.end();
      if (it == unclaimed.end()) continue;
      times += it->second;
      unclaimed.erase(it);
    }
    if (times == 0 && !(p.earlier && l.log->failed(p.final, kChangedWhileSent))) {
      missing.push_back(relative(p.final));
    }
    if (times > 1) twice.push_back(relative(p.final) + " " + std::to_string(times) + " times");
  }
  for (const auto& upload : uploads) {
    if (unclaimed.contains(upload.bytes)) {
      stray.push_back(upload.name + ", " + std::to_string(upload.bytes.size()) + " bytes");
    }
  }
  EXPECT_TRUE(missing.empty()) << "never sent whole " << some(missing);
  EXPECT_TRUE(twice.empty()) << "sent more than once " << some(twice);
  EXPECT_TRUE(stray.empty()) << "sent bytes that are no photo's whole content " << some(stray);

  std::map<std::string, int> want, begun;  // by name
  for (const Expected& p : l.photos) ++want[p.final.filename()];
  for (const auto& request : service.requests_to("/api/ingest/uploads/create")) {
    const std::string name = nlohmann::json::parse(request.body, nullptr, false).value("name", "");
    if (name != mark.filename()) ++begun[name];
  }
  std::vector<std::string> again;
  for (const auto& [name, count] : begun) {
    if (count > want[name]) again.push_back(name + ": " + std::to_string(count) + " for " + std::to_string(want[name]));
  }
  EXPECT_TRUE(again.empty()) << "uploads begun more often than there are photos " << some(again);
}

// Each photo's log row is under its final path, or under a path it had on
// its way when its upload started there before the row's last move; no
// photo has two.
void expect_rows_under_final_paths(const Landing& l, const fs::path& mark) {
  const auto events = l.log->all();
  const auto id_of = [&](size_t event) { return fs::path(events[event]["id"].get<std::string>()); };
  const auto relative = [&](size_t event) { return id_of(event).lexically_relative(l.root).string(); };
  std::map<std::string, std::vector<size_t>> starts;  // by file name: photos of two cards share names
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i]["status"] == "start" && id_of(i) != mark) starts[events[i]["name"]].push_back(i);
  }
  std::map<std::string, std::vector<const Expected*>> by_name;
  for (const Expected& p : l.photos) by_name[p.final.filename()].push_back(&p);

  const auto fits = [&](size_t event, const Expected& p) {
    if (id_of(event) == p.final) return true;
    return l.log->told_at(event) < l.moved_at + kStartToldLate &&
           std::find(p.before.begin(), p.before.end(), id_of(event)) != p.before.end();
  };
  std::vector<std::string> misplaced, started_twice;
  for (const auto& [name, photos] : by_name) {
    const std::vector<size_t>& found = starts[name];
    if (found.size() > photos.size()) {
      std::string ids;
      for (size_t i : found) ids += " " + relative(i);
      started_twice.push_back(name + ":" + ids);
      continue;
    }
    // Photos that share a name may take their rows in either order.
    std::vector<size_t> order(photos.size());
    std::iota(order.begin(), order.end(), 0);
    bool matched = false;
    do {
      matched = true;
      for (size_t k = 0; k < found.size(); ++k) matched = matched && fits(found[k], *photos[order[k]]);
    } while (!matched && std::next_permutation(order.begin(), order.end()));
    if (!matched) {
      for (size_t i : found) misplaced.push_back(relative(i));
    }
  }
  EXPECT_TRUE(started_twice.empty()) << "photos started more than once " << some(started_twice);
  EXPECT_TRUE(misplaced.empty()) << "rows not under their photo's final path " << some(misplaced);
}

class Landings : public testing::TestWithParam<Row> {};

TEST_P(Landings, EveryPhotoIsSentOnceWholeUnderItsFinalPathWithNoFailedRow) {
  const Row& row = GetParam();
  TempDir dir;
  FakeService service;
  if (row.create_stall.count() > 0) {
    service.set_fault(quorvane_test::Endpoint::create, Fault::stalled(row.create_stall));
  }
  Landing l{dir / "watched", dir / "beside", dir / "tool-output.txt", std::make_shared<Log>(), {}, {}};
  fs::create_directories(l.root);
  fs::create_directories(l.beside);

  UploaderEnv env;  // the product's own timing
  env.quiet = row.quiet;
  env.emit = [log = l.log](std::string_view, nlohmann::ordered_json payload) { log->add(std::move(payload)); };
  AppState state;
  ASSERT_TRUE(start_uploader(state, {service.base_url(), service.device_key(), l.root.string()}, env));
  struct Stop {
    AppState& state;
    ~Stop() { stop_uploader(state); }
  } stop{state};

  row.land(l);
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_FALSE(l.photos.empty());

  // The watch handles events in order: once a photo landed after the row
  // has been found, everything that happened in the tree before has been too.
  const fs::path mark = l.root / "landing-mark.jpg";
  quorvane_test::write_file(mark, photo_bytes("mark", 100));
  ASSERT_TRUE(eventually([&] { return l.log->finished(mark); }, 120s)) << "the mark was never sent";
  // A photo found before the mark would have a second upload start within a
  // settling wait and a recheck of being found (the tool rows' short `quiet`
  // ends inside that too); the mark itself was sent a settling wait after it
  // was found. Waiting that long only gives a faulty uploader the time to
  // show it: a slow machine can make this miss a second upload, never fail
  // a sound uploader.
  const auto late = Clock::now() + env.settle + env.recheck;

  // Every photo sent, or a result for each (the mark's besides) and nothing
  // under way. The bound only catches photos that are never sent: the checks
  // below tell which.
  const auto sent_all = [&] {
    std::set<std::string> sent;
    for (const auto& upload : service.completed_uploads()) sent.insert(upload.bytes);
    return std::all_of(l.photos.begin(), l.photos.end(), [&](const Expected& p) { return sent.contains(p.bytes); });
  };
  const auto under_way = [&] { return l.log->count("start") - l.log->count("done") - l.log->count("error"); };
  eventually(
      [&] {
        return sent_all() || (l.log->count("done") + l.log->count("error") > l.photos.size() && under_way() == 0);
      },
      120s, 20ms);
  std::this_thread::sleep_until(late);
  EXPECT_TRUE(eventually([&] { return under_way() == 0; }, 120s)) << "uploads started and never finished";

  std::vector<std::string> errors;
  const auto written_again = [&](const fs::path& id) {
    return std::any_of(l.photos.begin(), l.photos.end(), [&](const Expected& p) { return p.earlier && p.final == id; });
  };
  for (const auto& e : l.log->all()) {
    const fs::path id = e["id"].get<std::string>();
    if (e["status"] == "error" && !(e["message"] == kChangedWhileSent && written_again(id))) {
      errors.push_back(id.lexically_relative(l.root).string() + ": " + e["message"].get<std::string>());
    }
  }
  EXPECT_TRUE(errors.empty()) << "error rows " << some(errors);
  expect_sent_once_whole(l, service, mark);
  expect_rows_under_final_paths(l, mark);
}

INSTANTIATE_TEST_SUITE_P(Tools, Landings, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace quorvane_lib
