/*
 * Carries browser requests from the server's threads to the sign-in and the replies back. The
 * pre-routing handler sees a request before any route does: it queues it under the mutex, wakes
 * `receive` and then blocks on the request's future, which whoever took the request from `receive`
 * fulfils. `stopped` closes the queue to new requests and makes `receive` fail once the queue is
 * empty.
 */
#include "lib/loopback.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace quorvane_lib {
namespace {

using namespace std::chrono_literals;

// How long a browser's request waits for the sign-in to answer it.
constexpr auto kReplyWait = 10s;

}  // namespace

// `mutex` guards `queue` and `stopped`. The handler and the listening thread hold a bare pointer
// to this state, which stays good because the destructor joins the thread before letting go.
struct Loopback::State {
  httplib::Server server;
  std::thread thread;
  uint16_t port = 0;

  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::shared_ptr<Request>> queue;
  bool stopped = false;  // the server ended, by us or by itself
};

quorvane::Result<std::unique_ptr<Loopback>> Loopback::start() {
  auto state = std::make_shared<State>();
  // One request per connection, so that stopping never waits for an idle browser connection.
  state->server.set_keep_alive_max_count(1);
  state->server.set_pre_routing_handler([raw = state.get()](const httplib::Request& req, httplib::Response& res) {
    auto request = std::make_shared<Request>();
    request->target = req.target;
    auto reply = request->reply.get_future();
    {
      std::lock_guard lock(raw->mutex);
      if (raw->stopped) return httplib::Server::HandlerResponse::Unhandled;
      raw->queue.push_back(request);
    }
    raw->arrived.notify_all();
    if (reply.wait_for(kReplyWait) == std::future_status::ready) {
      try {
        Reply answer = reply.get();
        res.status = answer.status;
        res.set_content(answer.body, answer.content_type.c_str());
        return httplib::Server::HandlerResponse::Handled;
      } catch (const std::future_error&) {
        // The sign-in ended without answering this request.
      }
    }
    res.status = 503;
    return httplib::Server::HandlerResponse::Handled;
  });

  const int port = state->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return quorvane::fail("couldn't listen on 127.0.0.1: no free port");
  state->port = static_cast<uint16_t>(port);
  state->thread = std::thread([raw = state.get()] {
    raw->server.listen_after_bind();
    {
      std::lock_guard lock(raw->mutex);
      raw->stopped = true;
    }
    raw->arrived.notify_all();
  });

  // stop() only reaches a server that is already running.
  for (;;) {
    {
      std::lock_guard lock(state->mutex);
      // Without this check, a server that ends before it is seen running would keep the loop going
      // for ever. `start` still succeeds then, and `receive` reports the stop.
      if (state->stopped) break;
    }
    if (state->server.is_running()) break;
    std::this_thread::sleep_for(1ms);
  }

  std::unique_ptr<Loopback> loopback(new Loopback());
  loopback->m_state = std::move(state);
  return loopback;
}

Loopback::~Loopback() {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->stopped = true;
    m_state->queue.clear();  // breaks the promises: waiting requests get 503
  }
  m_state->arrived.notify_all();
  m_state->server.stop();
  // Joined without holding the mutex, since the listening thread takes it to set `stopped` on its
  // way out.
  if (m_state->thread.joinable()) m_state->thread.join();
}

uint16_t Loopback::port() const { return m_state->port; }

quorvane::Result<std::shared_ptr<Loopback::Request>> Loopback::receive(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_state->mutex);
  m_state->arrived.wait_for(lock, timeout, [this] { return !m_state->queue.empty() || m_state->stopped; });
  // Looked at before `stopped`, so a request queued before the server ended by itself is still
  // handed over.
  if (!m_state->queue.empty()) {
    auto request = std::move(m_state->queue.front());
    m_state->queue.pop_front();
    return request;
  }
  if (m_state->stopped) return quorvane::fail("the local sign-in server stopped");
  // A time-out is a success that holds a null pointer, so callers must test for both.
  return std::shared_ptr<Request>();
}

}  // namespace quorvane_lib
