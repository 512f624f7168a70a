#pragma once
// The one-shot HTTP server of the browser sign-in, on 127.0.0.1 with a port the
// system picks. The server reads requests on threads of its own and hands them
// over one at a time through `receive`; each waits there for its reply. The
// port is released when the object is destroyed.

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "quorvane_cull_engine/result.h"

namespace quorvane_lib {

class Loopback {
 public:
  struct Reply {
    int status = 200;
    std::string content_type;
    std::string body;
  };

  struct Request {
    std::string target;  // path and query exactly as the browser sent them
    std::promise<Reply> reply;
  };

  static quorvane::Result<std::unique_ptr<Loopback>> start();

  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;
  ~Loopback();

  uint16_t port() const;

  /// The next request, or nothing when none came within `timeout`.
  quorvane::Result<std::shared_ptr<Request>> receive(std::chrono::milliseconds timeout);

  struct State;

 private:
  Loopback() = default;
  std::shared_ptr<State> m_state;
};

}  // namespace quorvane_lib
