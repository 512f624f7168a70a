// Replacing the installed program, failures that must leave it intact, and
// relaunching with the wait for the old process.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/common/updater_test_keys.h"
#include "platform/updater.h"
#include "support/waiting.h"

namespace fs = std::filesystem;
namespace updater = quorvane::platform::updater;
using namespace quorvane::platform::test;

namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Every test starts with a bin folder holding one file, the program, with the text "old". Anything
// install() leaves behind or damages then shows in names() or in the file's text.
class Install : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at once apart. Tests within one process share
    // the path, so it is emptied before use.
    m_dir = fs::temp_directory_path() / ("quorvane-install-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "bin");
    write_text(program(), "old");
    // Unlike the 0600 that mkostemp gives a new file, so a replacement that did not copy the old
    // mode would be noticed.
    fs::permissions(program(), fs::perms(0750));
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path program() const { return m_dir / "bin" / "quorvane"; }
  // Directory order is unspecified, hence the sort. Dot files are listed too, so a leftover
  // ".quorvane.update-XXXXXX" would appear.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(m_dir / "bin")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path m_dir;
};

}  // namespace

TEST_F(Install, ReplacesTheProgramKeepingItsPermissions) {
  const auto done = updater::install(bytes("new program"), program());
  ASSERT_TRUE(done.has_value()) << done.error().message;
  EXPECT_EQ(read_text(program()), "new program");
  EXPECT_EQ(fs::status(program()).permissions() & fs::perms::all, fs::perms(0750));
  EXPECT_EQ(names(), std::vector<std::string>{"quorvane"});
}

TEST_F(Install, ThroughASymbolicLinkTheLinkedFileIsReplaced) {
  fs::create_symlink(program(), m_dir / "link");
  const auto done = updater::install(bytes("new program"), m_dir / "link");
  ASSERT_TRUE(done.has_value()) << done.error().message;
  // A rename onto the unresolved path would have put a regular file where the link was.
  EXPECT_TRUE(fs::is_symlink(m_dir / "link"));
  EXPECT_EQ(read_text(program()), "new program");
}

TEST_F(Install, AFailedWriteLeavesTheOldProgramAndNoTemporaryFile) {
  // The child may write at most 1 KiB per file, so writing the update fails midway.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The first write stores 1024 of the 262144 bytes and the next fails with EFBIG. With SIGXFSZ
    // ignored, that comes back as an error instead of killing the child.
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The exit code is inverted: 0 means install() failed as wanted. Leaving through _exit skips
    // TearDown, which would delete the folder the parent still checks.
    const auto done = updater::install(std::vector<uint8_t>(256 * 1024, 'x'), program());
    ::_exit(done.has_value() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "install should have failed";
  EXPECT_EQ(read_text(program()), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"quorvane"});
}

TEST_F(Install, RefusesTargetsThatAreNotAnInstalledFile) {
  // The missing and the empty path cannot be resolved; the folder resolves but is not a regular
  // file.
  for (const fs::path& target : {m_dir / "bin" / "missing", m_dir / "bin", fs::path()}) {
    SCOPED_TRACE(target.string());
    EXPECT_FALSE(updater::can_install(target).has_value());
    EXPECT_FALSE(updater::install(bytes("new"), target).has_value());
  }
  EXPECT_TRUE(updater::can_install(program()).has_value());
  EXPECT_EQ(read_text(program()), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"quorvane"});
}

TEST_F(Install, RelaunchStartsTheProgramTellingItToWaitForUs) {
  const fs::path out = m_dir / "args";
  // The script writes its arguments under another name and then moves the file, so once it exists
  // under the awaited name it is complete.
  write_text(program(), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out.string() + ".tmp' && mv '" + out.string() +
                            ".tmp' '" + out.string() + "'\n");
  fs::permissions(program(), fs::perms(0755));
  ASSERT_TRUE(updater::relaunch(program()).has_value());
  // The bound only catches a program that never runs.
  ASSERT_TRUE(quorvane_test::eventually([&] { return fs::exists(out); }, std::chrono::seconds(120)));
  EXPECT_EQ(read_text(out), "--wait-for-pid=" + std::to_string(::getpid()) + "\n");

  EXPECT_FALSE(updater::relaunch(m_dir / "bin" / "missing").has_value());
  EXPECT_FALSE(updater::relaunch({}).has_value());
}

TEST(Relaunch, TheNewProcessWaitsUntilTheOldOneHasEnded) {
  const pid_t old = ::fork();
  ASSERT_GE(old, 0);
  if (old == 0) {
    ::usleep(300'000);
    ::_exit(0);
  }
  std::string self = "quorvane";
  std::string flag = "--wait-for-pid=" + std::to_string(old);
  char* argv[] = {self.data(), flag.data(), nullptr};
  updater::wait_for_previous_instance(2, argv);
  // The old process has ended (a zombie until reaped): reaping must not block.
  int status = 0;
  // WNOHANG answers 0 while the child still runs, so getting its id back proves the wait lasted
  // until it ended.
  EXPECT_EQ(::waitpid(old, &status, WNOHANG), old);

  // Without the flag, or with a malformed one, nothing waits.
  std::string bad = "--wait-for-pid=12x";
  char* none[] = {self.data(), nullptr};
  // Parsing "12x" reads 12 and stops at the x; the unread rest resets the id to 0, which means no
  // wait.
  char* malformed[] = {self.data(), bad.data(), nullptr};
  updater::wait_for_previous_instance(1, none);
  updater::wait_for_previous_instance(2, malformed);
}

TEST(Relaunch, RecordsTheRunningProgram) {
  updater::record_installed_program();
  EXPECT_EQ(updater::installed_program(), fs::read_symlink("/proc/self/exe"));
  // The key is fixed at compile time, so this value belongs to x86-64 builds.
  EXPECT_EQ(updater::platform_key(), "linux-x86_64");
}
