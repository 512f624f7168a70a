#include "platform/linux/logs.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include <glib.h>

namespace quorvane::platform::detail {
namespace {

std::atomic<int> g_startup_errors{STDERR_FILENO};

GLogWriterOutput discard(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

}  // namespace

void discard_library_logs() {
  // GLib takes one writer per process and aborts on a second.
  static std::once_flag once;
  std::call_once(once, [] {
    // g_log() and every library's g_warning() and g_message() reach the writer
    // through GLib's default handler; structured logging reaches it directly.
    g_log_set_writer_func(discard, nullptr, nullptr);
  });
}

void silence_standard_error() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Kept out of the processes the libraries start: they get /dev/null only.
    const int original = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (original < 0 || nowhere < 0 || ::dup2(nowhere, STDERR_FILENO) < 0) {
      if (original >= 0) ::close(original);
      if (nowhere >= 0) ::close(nowhere);
      return;  // the messages stay where they were
    }
    ::close(nowhere);
    g_startup_errors = original;
  });
}

int startup_error_stream() { return g_startup_errors; }

}  // namespace quorvane::platform::detail
