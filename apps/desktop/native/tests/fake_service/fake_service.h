#pragma once
// A stand-in for the web service on 127.0.0.1, for tests and benchmarks.
//
// It speaks the sign-in page and token exchange, the device record, the gallery
// list and the multipart upload calls, with part URLs that point back at itself
// (their query holds a signature). Every request is recorded. Each endpoint can
// be switched to fail: another status, a raw body, a stall, or an edit of the
// normal answer. Thread-safe; the server runs on threads of its own until the
// object is destroyed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane_test {

enum class Endpoint { link_page, token, me_get, me_patch, me_delete, galleries, create, sign, part, complete };

struct RecordedRequest {
  std::string method;
  std::string target;                               // as sent, query included
  std::multimap<std::string, std::string> headers;  // httplib compares names without case
  std::string body;                                 // empty for part uploads (see body_size)
  size_t body_size = 0;
  // For the upload calls (create, sign, part, complete): the name of the
  // file the upload is for; empty for other requests.
  std::string upload_name;

  std::optional<std::string> header(const std::string& name) const;
};

struct Fault {
  int status = 0;                                   // answer this status (with a small JSON body)
  std::optional<std::string> body;                  // answer this body as JSON (status 200 unless set)
  std::chrono::milliseconds stall{0};               // wait this long before answering
  // Before the stall, wait until this many requests of the endpoint have been
  // in flight at once (at most a minute), so that a test of parallel requests
  // does not depend on how quickly the client's threads come.
  int meet = 0;
  std::function<void(nlohmann::json&)> edit;        // change the normal JSON answer
  // Runs before the answer, on the request's own thread: a test keeps the
  // request in flight there until it has done what must happen meanwhile.
  std::function<void()> hold;
  // The requests that get the fault (every request when empty); the others are
  // answered normally, so that one upload among several can fail.
  std::function<bool(const RecordedRequest&)> when;

  static Fault answer_status(int status) {
    Fault f;
    f.status = status;
    return f;
  }
  static Fault answer_body(std::string body) {
    Fault f;
    f.body = std::move(body);
    return f;
  }
  static Fault stalled(std::chrono::milliseconds stall) {
    Fault f;
    f.stall = stall;
    return f;
  }
  static Fault held(std::function<void()> hold) {
    Fault f;
    f.hold = std::move(hold);
    return f;
  }
  static Fault edited(std::function<void(nlohmann::json&)> edit) {
    Fault f;
    f.edit = std::move(edit);
    return f;
  }
  Fault meeting(int count) && {
    meet = count;
    return std::move(*this);
  }
  // The same fault, only for the upload calls of the file `name`: the
  // uploads of that file fail (or are held) and others go through.
  Fault for_upload_of(std::string name) && {
    when = [name = std::move(name)](const RecordedRequest& r) { return r.upload_name == name; };
    return std::move(*this);
  }
};

enum class EtagMode { quoted, none, non_ascii };


struct StoredFile {
  std::string key;    // "uploads/<galleryId>/<name>"
  std::string name;
  std::string type;
  std::string bytes;
};

struct Gallery {
  std::string id;
  std::string name;
};

// How the sign-in page sends the browser back to the loopback callback.
struct LinkBehaviour {
  bool redirect = true;                       // false: a plain page, no redirect
  std::optional<std::string> state;           // replaces the state it was given
  bool omit_state = false;
  bool omit_code = false;
  std::optional<std::string> code;            // replaces the issued code in the redirect
};

class FakeService {
 public:
  FakeService();
  explicit FakeService(uint16_t port, const std::string& host = "127.0.0.1");
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;
  ~FakeService();

  std::string base_url() const;
  uint16_t port() const;

  // The device key that the token exchange issues and the device calls accept.
  std::string device_key() const;
  void set_device_key(std::string key);

  void set_fault(Endpoint endpoint, Fault fault);
  void clear_faults();
  void set_link_behaviour(LinkBehaviour behaviour);
  // How many pre-signed part URLs the create answer lists (the rest are signed on demand).
  void set_presigned_parts(size_t count);
  void set_etag_mode(EtagMode mode);
  void set_galleries(std::vector<Gallery> galleries);

  std::vector<RecordedRequest> requests() const;
  // The most requests to `endpoint` that were in progress at the same time.
  int most_at_once(Endpoint endpoint) const;
  std::vector<RecordedRequest> requests_to(const std::string& path_prefix) const;
  std::optional<StoredFile> file(const std::string& key) const;
  std::vector<StoredFile> files() const;
  // Every upload completed, in the order they completed: files() keeps only
  // the last one stored at each key, so two photos of the same name sent one
  // after the other are told apart only here.
  std::vector<StoredFile> completed_uploads() const;
  std::optional<std::string> device_label() const;
  std::optional<std::string> device_gallery() const;
  bool device_linked() const;
  void set_device(std::optional<std::string> label, std::optional<std::string> gallery_id);

  struct State;

 private:
  void start(uint16_t port, const std::string& host);
  std::shared_ptr<State> m_state;
  std::thread m_thread;
};

// Makes `executable --follow %u` the system's http(s) handler for this process
// and everything it starts, through XDG folders made under `dir`.
void register_follow_browser(const std::string& dir, const std::string& executable);

// A stand-in for the system browser during sign-in: `open` fetches the URL on a
// thread of its own and follows redirects, so that it reaches the loopback
// callback. Pages it fetched are kept for inspection.
class TestBrowser {
 public:
  struct Page {
    std::string url;
    int status = 0;
    std::string content_type;
    std::string body;
  };

  TestBrowser() = default;
  TestBrowser(const TestBrowser&) = delete;
  TestBrowser& operator=(const TestBrowser&) = delete;
  ~TestBrowser();

  // Ask the loopback server for "/favicon.ico" before following the link.
  bool fetch_favicon_first = false;

  // Starts the visit and answers at once, as a browser does.
  void open(const std::string& url);
  // Waits for every visit to end.
  void join();
  std::vector<std::string> opened() const;
  std::vector<Page> pages() const;

 private:
  void visit(std::string url);
  mutable std::mutex m_mutex;
  std::vector<std::string> m_opened;
  std::vector<Page> m_pages;
  std::vector<std::thread> m_threads;
};

/// A GET of a full "http://host:port/…" URL; redirects not followed.
TestBrowser::Page http_get(const std::string& url);

/// The value of a query parameter of `url`, percent-decoded.
std::optional<std::string> query_value(const std::string& url, const std::string& name);

}  // namespace quorvane_test
