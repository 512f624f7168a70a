#include "platform/linux/body_stream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace quorvane::platform::linux_backend {
namespace {

// Reads as WebKit reads a scheme response's body: 8 KiB at a time, each read
// started from the completion of the one before, until a read answers 0 or an
// error.
struct Reader {
  explicit Reader(GInputStream* s) : stream(s) {}
  ~Reader() { g_object_unref(stream); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  GInputStream* stream;
  uint8_t buffer[8192] = {};
  std::vector<uint8_t> got;
  int completions = 0;
  bool ended = false;
  std::string error;

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* reader = static_cast<Reader*>(data);
    ++reader->completions;
    GError* failure = nullptr;
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &failure);
    if (n < 0) {
      reader->error = failure->message;
      g_error_free(failure);
      reader->ended = true;
      return;
    }
    if (n == 0) {
      reader->ended = true;
      return;
    }
    reader->got.insert(reader->got.end(), reader->buffer, reader->buffer + n);
    reader->next(nullptr);
  }

  void next(GCancellable* cancellable) {
    g_input_stream_read_async(stream, buffer, sizeof buffer, G_PRIORITY_DEFAULT, cancellable, on_read, this);
  }
};

std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), uint8_t{7});
  return bytes;
}

// A whole body, of any size, reaches the reader within the call that starts
// reading: no turn of the main loop between the pieces.
TEST(BodyStream, GivesTheWholeBodyBeforeTheFirstReadReturns) {
  for (const size_t size : {size_t{0}, size_t{1}, size_t{8191}, size_t{8192}, size_t{8193}, size_t{400'001}}) {
    SCOPED_TRACE(size);
    const auto body = pattern(size);
    Reader reader(body_stream_new(body));
    reader.next(nullptr);
    EXPECT_TRUE(reader.ended);
    EXPECT_EQ(reader.error, "");
    EXPECT_EQ(reader.got, body);
    EXPECT_EQ(reader.completions, static_cast<int>((size + 8191) / 8192 + 1));

    // Nothing is left to complete later.
    const int completions = reader.completions;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(reader.completions, completions);
  }
}

TEST(BodyStream, AnswersACancelledReadWithTheCancellation) {
  Reader reader(body_stream_new(pattern(20'000)));
  GCancellable* cancellable = g_cancellable_new();
  g_cancellable_cancel(cancellable);
  reader.next(cancellable);
  EXPECT_TRUE(reader.ended);
  EXPECT_TRUE(reader.got.empty());
  EXPECT_NE(reader.error, "");
  g_object_unref(cancellable);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace
}  // namespace quorvane::platform::linux_backend
