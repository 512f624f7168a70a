// Starting the installed program again on Linux, and the new process's wait
// for the old one so that both never hold the web view's data store at once.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/logs.h"
#include "platform/updater.h"

extern char** environ;

namespace quorvane::platform::updater {

namespace {

constexpr std::string_view k_wait_flag = "--wait-for-pid=";

std::mutex g_program_mutex;
std::filesystem::path g_program;

}  // namespace

std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
#error "no update platform key for this architecture"
#endif
}

void record_installed_program() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::lock_guard lock(g_program_mutex);
  if (!ec) g_program = std::move(path);
}

std::filesystem::path installed_program() {
  std::lock_guard lock(g_program_mutex);
  return g_program;
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t start = 0; start < all.size();) {
    const size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

Result<void> relaunch(const std::filesystem::path& program) {
  if (program.empty()) return fail("the installed program is unknown");
  std::string path = program.string();
  std::string wait = std::string(k_wait_flag) + std::to_string(::getpid());
  char* argv[] = {path.data(), wait.data(), nullptr};

  // The new process starts clean: default signal handling, nothing blocked,
  // its own session so it outlives this one's terminal.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  // It reports its own start-up failures where this process got to report its.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (detail::startup_error_stream() != STDERR_FILENO) {
    posix_spawn_file_actions_adddup2(&files, detail::startup_error_stream(), STDERR_FILENO);
  }
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &files, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail("couldn't restart " + path + ": " + std::strerror(rc));
  return {};
}

void wait_for_previous_instance(int argc, char** argv, int limit_ms) {
  pid_t pid = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (!arg.starts_with(k_wait_flag)) continue;
    const auto digits = arg.substr(k_wait_flag.size());
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) pid = 0;
  }
  if (pid <= 0 || pid == ::getpid()) return;

  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    // Readable once the process has ended.
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, limit_ms) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return;
  }
  // Kernels before 5.3 have no pidfd: look every few milliseconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace quorvane::platform::updater
