/*
 * Serves bytes held in memory as a GInputStream, through a GObject subclass registered on first
 * use. body_stream_new attaches the vector to a new instance. Synchronous and asynchronous reads
 * both go through read_now, which copies from the current offset and moves it forward. The vector
 * lives until finalize, which runs once the last reference is gone.
 */
#include "platform/linux/body_stream.h"

#include <algorithm>
#include <cstring>

namespace quorvane::platform::linux_backend {
namespace {

struct BodyStream {
  GInputStream parent;
  // GObject hands out zeroed memory and runs no C++ constructor, so the vector is held by pointer
  // instead of by value.
  std::vector<uint8_t>* body;  // owned; set right after construction
  size_t offset;
};

struct BodyStreamClass {
  GInputStreamClass parent_class;
};

gpointer parent_class = nullptr;

BodyStream* body_of(GInputStream* stream) { return reinterpret_cast<BodyStream*>(stream); }

gssize read_now(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  BodyStream* s = body_of(stream);
  // Never reads past the end: a 20,000-byte body read 8192 at a time gives 8192, 8192, 3616 and
  // then 0, which means end of stream.
  const size_t n = std::min<size_t>(count, s->body->size() - s->offset);
  if (n > 0) std::memcpy(buffer, s->body->data() + s->offset, n);
  s->offset += n;
  return static_cast<gssize>(n);
}

// The caller's callback runs before this returns, so a reader that asks for
// the next piece from it takes the whole body at once. The task only carries
// the outcome to read_finish; it has no callback of its own.
void read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, nullptr, nullptr);
  g_task_set_priority(task, priority);
  GError* error = nullptr;
  const gssize n = read_now(stream, buffer, count, cancellable, &error);
  if (n < 0) {
    g_task_return_error(task, error);
  } else {
    g_task_return_int(task, n);
  }
  // The callback collects its result from the task through read_finish, so the task is released
  // only afterwards. The task also holds a reference to the stream, which keeps it alive if the
  // callback drops its own.
  callback(G_OBJECT(stream), G_ASYNC_RESULT(task), user_data);
  g_object_unref(task);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

void finalize(GObject* object) {
  delete body_of(G_INPUT_STREAM(object))->body;
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer klass, gpointer) {
  parent_class = g_type_class_peek_parent(klass);
  auto* stream = static_cast<GInputStreamClass*>(klass);
  stream->read_fn = read_now;
  stream->read_async = read_async;
  stream->read_finish = read_finish;
  static_cast<GObjectClass*>(klass)->finalize = finalize;
}

GType body_stream_type() {
  // A GObject type name can be registered only once per process, which the static guarantees.
  static const GType type = g_type_register_static_simple(G_TYPE_INPUT_STREAM, "QuorvaneBodyStream",
                                                          sizeof(BodyStreamClass), class_init, sizeof(BodyStream),
                                                          nullptr, static_cast<GTypeFlags>(0));
  return type;
}

}  // namespace

GInputStream* body_stream_new(std::vector<uint8_t> body) {
  auto* stream = static_cast<BodyStream*>(g_object_new(body_stream_type(), nullptr));
  // read_now dereferences body unchecked, so it must be set before the stream is handed out.
  stream->body = new std::vector<uint8_t>(std::move(body));
  stream->offset = 0;
  return G_INPUT_STREAM(stream);
}

}  // namespace quorvane::platform::linux_backend
