/*
 * Runs an in-memory HTTP server that plays the remote side of device linking, device settings and
 * multipart uploads. Routes that have an Endpoint go through with_fault, which records and counts
 * the request, then applies the fault a test has set around the real handler. The link page issues
 * a code that the token call trades for the device key. An upload then runs through create, sign
 * for parts without a ready URL, the part PUTs, and complete, which joins the parts into a stored
 * file. Handlers and the FakeService accessors meet in one State and take its mutex for whatever
 * changes while the server runs.
 */
#include "fake_service.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <condition_variable>
#include <regex>

#include <httplib.h>

#include "quorvane_cull_engine/ascii.h"

namespace quorvane_test {
namespace {

using json = nlohmann::json;

// Create refuses any other partSize and derives the part count from this one.
constexpr uint64_t kPartSize = 8'388'608;

std::string hex(const unsigned char* bytes, size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

std::string random_hex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  RAND_bytes(raw.data(), static_cast<int>(bytes));
  return hex(raw.data(), raw.size());
}

std::string sha256_hex(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return hex(digest, sizeof digest);
}

// The S256 challenge of PKCE: the SHA-256 digest in URL-safe base64 without padding. It must match
// what the client sent as code_challenge character for character.
std::string s256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char b : digest) {
    bits = (bits << 8) | b;
    count += 8;
    // At most 4 bits are left over from the previous byte, so with 8 new ones a byte yields one or
    // two characters. Used bits are not cleared; they shift upwards and the mask 63 drops them.
    while (count >= 6) {
      out += kAlphabet[(bits >> (count - 6)) & 63];
      count -= 6;
    }
  }
  // The 256 bits fill 42 characters and leave 4 bits, which are shifted left by 2 to make the
  // 43rd.
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  return out;
}

// Keeps the URL-unreserved characters and escapes every other byte, so a space becomes %20 and a
// UTF-8 é becomes %C3%A9. The loop takes unsigned bytes so that c >> 4 stays within 0 to 15 above
// 0x7F.
std::string encode_component(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (quorvane::ascii::is_alnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// An upload between create and complete, which erases it. The token is checked by sign and
// complete, the signature by the part PUTs.
struct Upload {
  std::string key;
  std::string gallery;
  std::string token;
  std::string signature;
  std::string name;
  std::string type;
  uint64_t size = 0;
  size_t part_count = 0;
  // Keyed by part number, counted from 1; sending a part again replaces its bytes and its tag.
  std::map<int, std::string> parts;
  std::map<int, std::string> etags;
};

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (quorvane::ascii::iequals(key, name)) return value;
  }
  return std::nullopt;
}

// Held by shared pointer, since the listening thread keeps its own reference. The port and host
// are set before that thread starts; the mutable fields after the mutex need the lock.
struct FakeService::State {
  httplib::Server server;
  uint16_t port = 0;
  std::string host;

  mutable std::mutex mutex;
  // Wakes waiters both on shutdown and when a request arrives, so each wait must test its own
  // condition again.
  std::condition_variable stopping_cv;
  bool stopping = false;

  std::string device_key = "device-key-1";
  // Starts out true, so tests can call the ingest routes without linking first. Delete clears it
  // and a successful token call sets it again.
  bool linked = true;
  std::optional<std::string> label = "Studio desk";
  std::optional<std::string> gallery = "g1";
  std::vector<Gallery> galleries = {{"g1", "Weddings"}, {"g2", "Portraits"}};
  std::map<std::string, std::string> pending_codes;  // code → challenge
  std::map<Endpoint, Fault> faults;
  LinkBehaviour link;
  // The largest value means that create hands out a URL for every part.
  size_t presigned = SIZE_MAX;
  EtagMode etag_mode = EtagMode::quoted;
  uint64_t next_upload = 1;
  std::map<std::string, Upload> uploads;
  std::map<std::string, StoredFile> files;
  // Keeps each completion in order, whereas files holds one entry per key: uploading the same name
  // to the same gallery twice gives two entries here and one there.
  std::vector<StoredFile> completed;
  std::vector<RecordedRequest> requests;
  std::map<Endpoint, int> in_flight;
  // A peak that does not fall when requests finish; the meet fault relies on this.
  std::map<Endpoint, int> most_at_once;

  State() {
    // Idle keep-alive connections would hold up stopping.
    server.set_keep_alive_timeout(1);
    // Answers go out in several writes; without this each small one waits for
    // the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
  }

  std::string base() const { return "http://" + host + ":" + std::to_string(port); }

  std::string part_url(const std::string& upload_id, const Upload& upload, int number) const {
    return base() + "/_fake/parts/" + upload_id + "/" + std::to_string(number) + "?sig=" + upload.signature;
  }

  // The lock must be held. An unlinked device is refused even with the right key.
  bool authorised(const httplib::Request& req) const {
    return linked && req.get_header_value("Authorization") == "Bearer " + device_key;
  }

  // Wraps a handler with the endpoint's fault, if one is set.
  httplib::Server::Handler with_fault(Endpoint endpoint, httplib::Server::Handler handler) {
    // Captures by value because the lambda outlives this call. A request is recorded, counted,
    // perhaps made to wait, and then gets either a canned answer or the handler's own.
    return [this, endpoint, handler](const httplib::Request& req, httplib::Response& res) {
      // Recorded before answering, so that a client that has its answer finds its request here.
      const RecordedRequest recorded = record(req, endpoint);
      Fault fault;
      {
        std::lock_guard lock(mutex);
        // Copied, so that set_fault or clear_faults does not change a request already under way.
        if (auto it = faults.find(endpoint); it != faults.end()) fault = it->second;
        // Counts every request, whether or not its fault applies. If two are in flight and a third
        // arrives, the count becomes 3 and lifts the peak to 3.
        most_at_once[endpoint] = std::max(most_at_once[endpoint], ++in_flight[endpoint]);
      }
      stopping_cv.notify_all();  // a request may be waiting for this one to meet
      // Outside the lock: the test's own predicate.
      if (fault.when && !fault.when(recorded)) fault = Fault{};
      // Lowers the count on every way out, early returns and exceptions included. It takes the
      // mutex itself, so no lock may still be held when it is destroyed; the locks below therefore
      // live in inner blocks or in the handler.
      struct Leave {
        State* state;
        Endpoint endpoint;
        ~Leave() {
          std::lock_guard lock(state->mutex);
          --state->in_flight[endpoint];
        }
      } leave{this, endpoint};
      // Holds requests until enough have overlapped. With meet at 2 the first waits, and the
      // second raises the peak to 2 and wakes it. After that the condition stays true, so later
      // requests pass at once. The minute's limit keeps a client that sends one at a time from
      // hanging.
      if (fault.meet > 0) {
        std::unique_lock lock(mutex);
        stopping_cv.wait_for(lock, std::chrono::minutes(1),
                             [&] { return stopping || most_at_once[endpoint] >= fault.meet; });
      }
      // Called without the lock, so other requests and the test's accessors keep working while it
      // blocks.
      if (fault.hold) fault.hold();
      // Waits on the condition variable instead of sleeping, so that the destructor can cut a long
      // stall short.
      if (fault.stall.count() > 0) {
        std::unique_lock lock(mutex);
        stopping_cv.wait_for(lock, fault.stall, [this] { return stopping; });
      }
      // Answers without running the handler, so the service's state stays as it was: a failed
      // complete, for example, leaves the upload open for a retry.
      if (fault.status != 0) {
        res.status = fault.status;
        res.set_content(fault.body.value_or(R"({"error":"fault"})"), "application/json");
        return;
      }
      // A body without a status replaces a successful answer, again without running the handler.
      if (fault.body) {
        res.status = 200;
        res.set_content(*fault.body, "application/json");
        return;
      }
      handler(req, res);
      // Edits only successful JSON answers. The link page's redirect is not below 300, and a 204
      // has no body to parse, so both go out unchanged.
      if (fault.edit && res.status < 300) {
        json value = json::parse(res.body, nullptr, false);
        if (!value.is_discarded()) {
          fault.edit(value);
          res.set_content(value.dump(), "application/json");
        }
      }
    };
  }

  // Appends the request to the log and returns a copy, which the fault's predicate can read
  // without the lock. For a PUT only the size is kept, so the log does not hold every part's bytes
  // a second time.
  RecordedRequest record(const httplib::Request& req, std::optional<Endpoint> endpoint = std::nullopt) {
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    for (const auto& [key, value] : req.headers) r.headers.emplace(key, value);
    r.body_size = req.body.size();
    if (req.method != "PUT") r.body = req.body;
    std::lock_guard lock(mutex);
    // Needs the lock taken above, because it searches uploads.
    if (endpoint) r.upload_name = upload_name(*endpoint, req);
    requests.push_back(r);
    return r;
  }

  // The file an upload call is for: named by the create body, found by the
  // upload's id for the later calls. The lock is held.
  std::string upload_name(Endpoint endpoint, const httplib::Request& req) const {
    std::string id;
    if (endpoint == Endpoint::create) {
      const json body = json::parse(req.body, nullptr, false);
      // value() throws on anything but an object, hence the is_object test first. The null default
      // makes a missing field fail the type test like a wrong one; the handlers below use the same
      // pattern.
      return body.is_object() && body.value("name", json()).is_string() ? body["name"].get<std::string>() : "";
    }
    if (endpoint == Endpoint::part && req.matches.size() > 1) {
      id = req.matches[1];
    } else if (endpoint == Endpoint::sign || endpoint == Endpoint::complete) {
      const json body = json::parse(req.body, nullptr, false);
      if (body.is_object() && body.value("uploadId", json()).is_string()) id = body["uploadId"].get<std::string>();
    }
    // For other endpoints the id is still empty and matches nothing. A finished upload is gone
    // too, so repeating its complete is recorded with an empty name.
    const auto it = uploads.find(id);
    return it == uploads.end() ? "" : it->second.name;
  }

  // Returns void so that handlers can answer and leave with `return error(...)`. It takes no lock,
  // as most callers already hold it.
  void error(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(json{{"error", message}}.dump(), "application/json");
  }

  // Must run before the server starts listening, since the routes are registered here.
  void routes() {
    using httplib::Request;
    using httplib::Response;

    server.Get("/link-device", with_fault(Endpoint::link_page, [this](const Request& req, Response& res) {
      const std::string redirect = req.get_param_value("redirect_uri");
      const std::string state = req.get_param_value("state");
      const std::string challenge = req.get_param_value("code_challenge");
      if (redirect.empty() || state.empty() || challenge.empty()) return error(res, 400, "missing parameters");
      std::lock_guard lock(mutex);
      const std::string code = random_hex(16);
      // Stored even when no redirect follows. Several codes can be pending at once, each with its
      // own challenge.
      pending_codes[code] = challenge;
      if (!link.redirect) {
        res.set_content("<p>Confirm this device.</p>", "text/html");
        return;
      }
      std::string target = redirect;
      // The first parameter added gets '?' and later ones '&', so omitting the code still gives a
      // well-formed "?state=…". This expects a redirect address without a query of its own.
      char sep = '?';
      auto add = [&](const std::string& name, const std::string& value) {
        target += sep + name + "=" + encode_component(value);
        sep = '&';
      };
      // An override changes only what the client receives; the pending code stays the generated
      // one, so trading the override normally fails.
      if (!link.omit_code) add("code", link.code.value_or(code));
      if (!link.omit_state) add("state", link.state.value_or(state));
      res.set_redirect(target);
    }));

    server.Post("/api/link-device/token", with_fault(Endpoint::token, [this](const Request& req, Response& res) {
      const json body = json::parse(req.body, nullptr, false);
      if (!body.is_object() || !body.contains("code") || !body["code"].is_string() || !body.contains("code_verifier") ||
          !body["code_verifier"].is_string()) {
        return error(res, 400, "bad request");
      }
      std::lock_guard lock(mutex);
      const auto it = pending_codes.find(body["code"].get<std::string>());
      // A wrong verifier leaves the code pending, while success erases it, so a code works once.
      if (it == pending_codes.end() || s256(body["code_verifier"].get<std::string>()) != it->second) {
        return error(res, 400, "invalid_grant");
      }
      pending_codes.erase(it);
      linked = true;
      res.set_content(json{{"token", device_key}}.dump(), "application/json");
    }));

    server.Get("/api/ingest/me", with_fault(Endpoint::me_get, [this](const Request& req, Response& res) {
      std::lock_guard lock(mutex);
      if (!authorised(req)) return error(res, 401, "unauthorised");
      // The gallery stays null when none is chosen or when the chosen id is no longer in the list,
      // as can happen after set_galleries.
      json body = {{"label", label ? json(*label) : json(nullptr)}, {"gallery", nullptr}};
      for (const auto& g : galleries) {
        if (gallery && g.id == *gallery) body["gallery"] = {{"id", g.id}, {"name", g.name}};
      }
      res.set_content(body.dump(), "application/json");
    }));

    server.Patch("/api/ingest/me", with_fault(Endpoint::me_patch, [this](const Request& req, Response& res) {
      std::lock_guard lock(mutex);
      if (!authorised(req)) return error(res, 401, "unauthorised");
      const json body = json::parse(req.body, nullptr, false);
      if (!body.is_object()) return error(res, 400, "bad request");
      // An absent field leaves its setting alone; an explicit null is refused because it is not a
      // string.
      if (body.contains("label")) {
        if (!body["label"].is_string()) return error(res, 400, "bad label");
        label = body["label"].get<std::string>();
      }
      if (body.contains("galleryId")) {
        if (!body["galleryId"].is_string()) return error(res, 400, "bad gallery");
        const std::string id = body["galleryId"].get<std::string>();
        if (std::none_of(galleries.begin(), galleries.end(), [&](const Gallery& g) { return g.id == id; })) {
          return error(res, 404, "no such gallery");
        }
        gallery = id;
      }
      res.status = 204;
    }));

    server.Delete("/api/ingest/me", with_fault(Endpoint::me_delete, [this](const Request& req, Response& res) {
      std::lock_guard lock(mutex);
      if (!authorised(req)) return error(res, 401, "unauthorised");
      linked = false;
      res.status = 204;
    }));

    server.Get("/api/ingest/galleries", with_fault(Endpoint::galleries, [this](const Request& req, Response& res) {
      std::lock_guard lock(mutex);
      if (!authorised(req)) return error(res, 401, "unauthorised");
      json list = json::array();
      for (const auto& g : galleries) list.push_back({{"id", g.id}, {"name", g.name}});
      res.set_content(json{{"galleries", list}}.dump(), "application/json");
    }));

    server.Post("/api/ingest/uploads/create", with_fault(Endpoint::create, [this](const Request& req, Response& res) {
      std::lock_guard lock(mutex);
      if (!authorised(req)) return error(res, 401, "unauthorised");
      const json body = json::parse(req.body, nullptr, false);
      // The unsigned test refuses negative and fractional sizes but lets 0 through.
      if (!body.is_object() || !body.value("name", json()).is_string() || !body.value("type", json()).is_string() ||
          !body.value("size", json()).is_number_unsigned() || body.value("partSize", json()) != kPartSize) {
        return error(res, 400, "bad create request");
      }
      if (!gallery) return error(res, 409, "no gallery chosen");
      Upload upload;
      upload.name = body["name"].get<std::string>();
      upload.type = body["type"].get<std::string>();
      upload.size = body["size"].get<uint64_t>();
      // Rounds up, with at least one part: 0 and 8,388,608 bytes both give 1, and 8,388,609 gives
      // 2.
      upload.part_count = std::max<uint64_t>(1, (upload.size + kPartSize - 1) / kPartSize);
      // Fixed at creation, so choosing another gallery later does not move an upload in progress.
      upload.gallery = *gallery;
      upload.key = "uploads/" + *gallery + "/" + upload.name;
      upload.token = random_hex(12);
      upload.signature = random_hex(12);
      const std::string id = "up-" + std::to_string(next_upload++);
      json urls = json::array();
      // With presigned at 1 and three parts, only part 1 gets a URL here and the client must ask
      // sign for parts 2 and 3.
      for (size_t i = 0; i < std::min(presigned, upload.part_count); ++i) {
        urls.push_back(part_url(id, upload, static_cast<int>(i + 1)));
      }
      // Built before the upload is moved into the map, as it reads the key and token.
      json answer = {{"key", upload.key}, {"uploadId", id}, {"token", upload.token}, {"partUrls", urls}};
      uploads.emplace(id, std::move(upload));
      res.set_content(answer.dump(), "application/json");
    }));

    // Looks up the upload that a sign or complete body names, checking its token.
    auto find_upload = [this](const std::string& gallery_id, const json& body, httplib::Response& res) -> Upload* {
      // The caller must hold the lock. On failure the answer is already written and null comes
      // back, so the caller just returns.
      if (!body.is_object() || !body.value("uploadId", json()).is_string() || !body.value("token", json()).is_string() ||
          !body.value("key", json()).is_string()) {
        error(res, 400, "bad request");
        return nullptr;
      }
      const auto it = uploads.find(body["uploadId"].get<std::string>());
      if (it == uploads.end() || it->second.token != body["token"] || it->second.key != body["key"] ||
          it->second.gallery != gallery_id) {
        error(res, 403, "unknown upload");
        return nullptr;
      }
      // Points into the map, so it is good only until the upload is erased and while the caller
      // keeps the lock.
      return &it->second;
    };

    server.Post(R"(/api/galleries/([^/]*)/uploads/sign)",
                with_fault(Endpoint::sign, [this, find_upload](const Request& req, Response& res) {
                  std::lock_guard lock(mutex);
                  const json body = json::parse(req.body, nullptr, false);
                  Upload* upload = find_upload(req.matches[1], body, res);
                  if (!upload) return;
                  if (!body.value("partNumber", json()).is_number_unsigned()) return error(res, 400, "bad part");
                  const int number = body["partNumber"].get<int>();
                  if (number < 1 || static_cast<size_t>(number) > upload->part_count) return error(res, 400, "bad part");
                  res.set_content(json{{"url", part_url(body["uploadId"], *upload, number)}}.dump(), "application/json");
                }));

    server.Put(R"(/_fake/parts/([^/]+)/(\d+))", with_fault(Endpoint::part, [this](const Request& req, Response& res) {
      std::lock_guard lock(mutex);
      const auto it = uploads.find(req.matches[1]);
      // The signature in the URL is the only credential here; no Authorization header is needed.
      if (it == uploads.end() || req.get_param_value("sig") != it->second.signature) return error(res, 403, "bad signature");
      const int number = std::stoi(req.matches[2]);
      it->second.parts[number] = req.body;  // a copy: the request is const
      std::string etag;
      switch (etag_mode) {
        // Derived from the bytes alone, so equal parts get equal tags.
        case EtagMode::quoted: etag = "\"" + sha256_hex(req.body).substr(0, 16) + "\""; break;
        case EtagMode::none: break;
        case EtagMode::non_ascii: etag = "\"caf\xC3\xA9\""; break;
      }
      // Stored even when empty: with EtagMode::none, complete then expects an empty string as the
      // part's ETag.
      it->second.etags[number] = etag;
      if (!etag.empty()) res.set_header("ETag", etag);
      res.status = 200;
    }));

    server.Post(R"(/api/galleries/([^/]*)/uploads/complete)",
                with_fault(Endpoint::complete, [this, find_upload](const Request& req, Response& res) {
                  std::lock_guard lock(mutex);
                  const json body = json::parse(req.body, nullptr, false);
                  Upload* upload = find_upload(req.matches[1], body, res);
                  if (!upload) return;
                  const json& parts = body.value("parts", json());
                  if (!parts.is_array() || parts.size() != upload->part_count) return error(res, 400, "wrong part count");
                  std::string bytes;
                  bytes.reserve(upload->size);
                  // The list must name the parts in order from 1 without gaps, because the bytes
                  // are joined in list order.
                  for (size_t i = 0; i < parts.size(); ++i) {
                    const int number = static_cast<int>(i + 1);
                    const json& part = parts[i];
                    if (!part.is_object() || part.value("PartNumber", json()) != number || !part.value("ETag", json()).is_string()) {
                      return error(res, 400, "bad part list");
                    }
                    // Tested first because operator[] below would insert an empty part.
                    if (!upload->parts.contains(number)) return error(res, 400, "part missing");
                    if (part["ETag"] != upload->etags[number]) return error(res, 400, "bad ETag");
                    bytes += upload->parts[number];
                  }
                  if (bytes.size() != upload->size) return error(res, 400, "size mismatch");
                  files[upload->key] = StoredFile{upload->key, upload->name, upload->type, std::move(bytes)};
                  // Copied from the map, since bytes has been moved away.
                  completed.push_back(files[upload->key]);
                  // Comes last because it leaves upload dangling. A second complete for the same
                  // id then gets a 403.
                  uploads.erase(body["uploadId"].get<std::string>());
                  res.set_content(R"({"ok":true})", "application/json");
                }));

    // Registered without with_fault, so these calls are neither recorded nor counted and a new
    // service starts with an empty log, despite the probe in start().
    server.Get("/_fake/files", [this](const Request&, Response& res) {
      std::lock_guard lock(mutex);
      json list = json::array();
      for (const auto& [key, file] : files) {
        list.push_back({{"key", key}, {"size", file.bytes.size()}, {"sha256", sha256_hex(file.bytes)}});
      }
      res.set_content(list.dump(), "application/json");
    });

    // Requests no route takes are recorded here; the others as they arrive.
    server.set_error_handler([this](const Request& req, Response& res) {
      // A handler's own 404 carries a body and was recorded on arrival; the empty-body test keeps
      // it from being logged twice.
      if (res.status == 404 && res.body.empty()) record(req);
    });
  }
};

FakeService::FakeService() : FakeService(0) {}

FakeService::FakeService(uint16_t port, const std::string& host) : m_state(std::make_shared<State>()) {
  start(port, host);
}

// Binds before starting the thread, so the port is known and a failure throws while there is no
// thread to join. Port 0 takes any free one.
void FakeService::start(uint16_t port, const std::string& host) {
  m_state->host = host;
  m_state->routes();
  if (port == 0) {
    const int bound = m_state->server.bind_to_any_port(host);
    if (bound < 0) throw std::runtime_error("fake service: cannot bind");
    m_state->port = static_cast<uint16_t>(bound);
  } else {
    if (!m_state->server.bind_to_port(host, port)) throw std::runtime_error("fake service: cannot bind");
    m_state->port = port;
  }
  m_thread = std::thread([state = m_state] { state->server.listen_after_bind(); });
  // stop() only reaches a server that is already running.
  while (!m_state->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The server says it runs before it has started the threads that answer:
  // one answer shows they are there, so that no test that counts thread
  // starts finds the server's among its own.
  httplib::Client(host, m_state->port).Get("/_fake/files");
}

// Sets the flag under the lock so that no waiter misses it, then wakes the stalled handlers, since
// joining waits for them to finish. A hold callback is not woken here; the test must release it.
FakeService::~FakeService() {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
  }
  m_state->stopping_cv.notify_all();
  m_state->server.stop();
  if (m_thread.joinable()) m_thread.join();
}

std::string FakeService::base_url() const { return m_state->base(); }
uint16_t FakeService::port() const { return m_state->port; }

std::string FakeService::device_key() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->device_key;
}

// The old key stops working at once, and later token calls hand out the new one.
void FakeService::set_device_key(std::string key) {
  std::lock_guard lock(m_state->mutex);
  m_state->device_key = std::move(key);
}

void FakeService::set_fault(Endpoint endpoint, Fault fault) {
  std::lock_guard lock(m_state->mutex);
  m_state->faults[endpoint] = std::move(fault);
}

void FakeService::clear_faults() {
  std::lock_guard lock(m_state->mutex);
  m_state->faults.clear();
}

void FakeService::set_link_behaviour(LinkBehaviour behaviour) {
  std::lock_guard lock(m_state->mutex);
  m_state->link = std::move(behaviour);
}

// With 0, every part's URL has to be fetched through sign.
void FakeService::set_presigned_parts(size_t count) {
  std::lock_guard lock(m_state->mutex);
  m_state->presigned = count;
}

// Affects later PUTs only; parts already stored keep the tag they were given.
void FakeService::set_etag_mode(EtagMode mode) {
  std::lock_guard lock(m_state->mutex);
  m_state->etag_mode = mode;
}

void FakeService::set_galleries(std::vector<Gallery> galleries) {
  std::lock_guard lock(m_state->mutex);
  m_state->galleries = std::move(galleries);
}

int FakeService::most_at_once(Endpoint endpoint) const {
  std::lock_guard lock(m_state->mutex);
  const auto it = m_state->most_at_once.find(endpoint);
  return it == m_state->most_at_once.end() ? 0 : it->second;
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->requests;
}

// Matches the target including its query. requests() locks and returns a copy, so moving entries
// out leaves the log intact.
std::vector<RecordedRequest> FakeService::requests_to(const std::string& path_prefix) const {
  std::vector<RecordedRequest> out;
  for (auto& r : requests()) {
    if (r.target.starts_with(path_prefix)) out.push_back(std::move(r));
  }
  return out;
}

std::optional<StoredFile> FakeService::file(const std::string& key) const {
  std::lock_guard lock(m_state->mutex);
  const auto it = m_state->files.find(key);
  if (it == m_state->files.end()) return std::nullopt;
  return it->second;
}

// In key order; completed_uploads() gives the order of completion.
std::vector<StoredFile> FakeService::files() const {
  std::lock_guard lock(m_state->mutex);
  std::vector<StoredFile> out;
  for (const auto& [key, file] : m_state->files) out.push_back(file);
  return out;
}

std::vector<StoredFile> FakeService::completed_uploads() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->completed;
}

std::optional<std::string> FakeService::device_label() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->label;
}

std::optional<std::string> FakeService::device_gallery() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->gallery;
}

bool FakeService::device_linked() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->linked;
}

// Replaces both values, with nullopt clearing one. The gallery id is not checked against the list,
// unlike in the PATCH route.
void FakeService::set_device(std::optional<std::string> label, std::optional<std::string> gallery_id) {
  std::lock_guard lock(m_state->mutex);
  m_state->label = std::move(label);
  m_state->gallery = std::move(gallery_id);
}

}  // namespace quorvane_test
