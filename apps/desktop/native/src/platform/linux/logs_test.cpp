#include "platform/linux/logs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsecret/secret.h>
#include <webkit2/webkit2.h>

namespace quorvane::platform::detail {
namespace {

// What `body` writes to the standard error stream, run in a child process so
// that the process-wide log set-up stays there.
std::string stderr_of(const std::function<void()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    body();
    std::fflush(stderr);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "[the child did not end normally]";
  return out;
}

// Each library complains in its own words when misused; those are the
// messages a user would otherwise find on the terminal.
TEST(LibraryLogs, GoNowhereOnceDiscarded) {
  struct Case {
    const char* name;
    std::function<void()> complain;
    const char* says;  // part of what it prints while logs are on
  };
  const Case cases[] = {
      {"GLib", [] { g_hash_table_insert(nullptr, nullptr, nullptr); }, "g_hash_table_insert"},
      {"GObject", [] { g_object_unref(nullptr); }, "g_object_unref"},
      {"GTK", [] { gtk_widget_show(nullptr); }, "gtk_widget_show"},
      {"WebKit", [] { webkit_web_view_get_uri(nullptr); }, "webkit_web_view_get_uri"},
      {"libsecret", [] { secret_password_lookup_sync(nullptr, nullptr, nullptr, nullptr); }, "secret_password"},
      {"structured GLib logging", [] { g_log_structured("Gtk", G_LOG_LEVEL_WARNING, "MESSAGE", "a warning"); },
       "a warning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(stderr_of(c.complain).find(c.says), std::string::npos);
    EXPECT_EQ(stderr_of([&] {
                discard_library_logs();
                c.complain();
              }),
              "");
  }
}

// What bypasses GLib: direct writes, and the processes a library starts, which
// log on their own. Only the app's own start-up failure still gets out.
TEST(LibraryLogs, SilencedStandardErrorReachesNeitherThisProcessNorItsChildren) {
  auto write_all = [] {
    std::fputs("written directly\n", stderr);
    std::fflush(stderr);
    [[maybe_unused]] const int shell = std::system("echo from a child process >&2");
    dprintf(startup_error_stream(), "a start-up failure\n");
  };
  EXPECT_EQ(stderr_of(write_all), "written directly\nfrom a child process\na start-up failure\n");
  EXPECT_EQ(stderr_of([&] {
              silence_standard_error();
              write_all();
            }),
            "a start-up failure\n");
}

}  // namespace
}  // namespace quorvane::platform::detail
