/*
 * Runs one blocking HTTP exchange per `send` on a curl easy handle that is reused between calls.
 * `send` checks the URL and token, clears the handle, sets its options anew and starts the
 * transfer, during which curl calls back into `on_header`, `on_body` and `on_upload` with a
 * pointer to an `Exchange` on the stack of `send`. The response gathered there is moved out to the
 * caller, who can pass it to `json_body` or `status_error` for a value or a text.
 */
#include "lib/http_client.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <curl/curl.h>

#include "lib/encoding.h"
#include "quorvane_cull_engine/ascii.h"

namespace quorvane_lib::http {

// Copies of a `Client` share this one handle, so together they count as a single client for the
// one-thread rule; curl's side is freed when the last copy goes.
struct Client::Handle {
  CURL* curl = nullptr;
  Timeouts timeouts;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

namespace {

constexpr long kUploadBuffer = 512 * 1024;

// curl keeps the list's address without copying it, so the list must outlive the transfer. Copying
// is off because two owners would free it twice.
struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

struct Exchange {
  Response response;
  std::span<const char> upload;
  size_t uploaded = 0;
};

// Returning anything but the full length makes curl abort the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->response.body.append(data, size * count);
  return size * count;
}

// Called with one header line at a time: `ETag: "e1"` and its line end become the pair `ETag` and
// `"e1"`. Lines without a colon, such as the blank one that closes the headers, are skipped.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& headers = static_cast<Exchange*>(user)->response.headers;
  std::string_view line(data, size * count);
  // A new status line starts the headers of the next answer (after a redirect
  // or an interim 100): only the final answer's headers count.
  if (line.starts_with("HTTP/")) {
    headers.clear();
    return size * count;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return size * count;
}

// Copies the next stretch of the body, at most what the buffer holds: 700000 bytes through a
// 524288-byte buffer go as 524288, then 175712. Returning 0 after that tells curl the body has
// ended.
size_t on_upload(char* buffer, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t n = std::min(size * count, exchange->upload.size() - exchange->uploaded);
  std::memcpy(buffer, exchange->upload.data() + exchange->uploaded, n);
  exchange->uploaded += n;
  return n;
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (quorvane::ascii::iequals(key, name)) return value;
  }
  return std::nullopt;
}

quorvane::Result<Client> Client::make(const Timeouts& timeouts) {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto handle = std::make_shared<Handle>();
  handle->curl = curl_easy_init();
  if (!handle->curl) return quorvane::fail("couldn't create the HTTP client");
  handle->timeouts = timeouts;
  return Client(std::move(handle));
}

quorvane::Result<Response> Client::send(const Request& request) {
  const std::string shown = redact(request.url);
  if (encoding::has_control_chars(request.url) || request.url.find(' ') != std::string::npos) {
    return quorvane::fail("invalid URL: it holds spaces or control characters");
  }
  // A line break in the token would begin a header of its own. The message leaves the token out.
  if (request.bearer && encoding::has_control_chars(*request.bearer)) {
    return quorvane::fail("invalid value for the Authorization header: it holds control characters");
  }

  CURL* curl = m_handle->curl;
  // Clears what the last request set, such as upload mode and pointers into a stack frame that is
  // gone, so the options have to be set again below.
  curl_easy_reset(curl);  // keeps the connection cache
  char error[CURL_ERROR_SIZE] = {};
  Exchange exchange;
  HeaderList headers;

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Milliseconds here, whole seconds for the stall time. No limit on the total time is set, so a
  // long upload may go on while it keeps moving.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_handle->timeouts.connect.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_handle->timeouts.stall.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);

  // No interim "100 Continue" round trip before bodies.
  headers.add("Expect:");
  if (request.bearer) headers.add("Authorization: Bearer " + *request.bearer);

  if (request.method == "PUT") {
    exchange.upload = request.raw_body;
    headers.add("Content-Type:");
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_upload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.raw_body.size()));
    // Larger reads than the default 64 KiB halve the calls per part.
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBuffer);
  } else {
    if (request.json) {
      headers.add("Content-Type: application/json");
      // curl doesn't copy these bytes; they stay in `request`, which outlives the transfer.
      // Setting them also makes the method POST.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.json->data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json->size()));
    } else if (request.method == "POST") {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    }
    // Replaces only the method's word: a PATCH with JSON is run as a POST under another name, a
    // DELETE without a body as a GET.
    if (request.method != "GET" && request.method != "POST") {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    std::string detail = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
    while (!detail.empty() && detail.back() == '\n') detail.pop_back();
    if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
      return quorvane::fail("invalid URL \"" + encoding::lossy_utf8(shown) + "\": " + detail);
    }
    return quorvane::fail("error sending request to " + encoding::lossy_utf8(shown) + ": " + detail);
  }
  // Reached for a 404 or 500 too, since curl isn't told to treat those as failures.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.response.status);
  return std::move(exchange.response);
}

std::string redact(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

std::string status_error(const Response& response, std::string_view url) {
  return "HTTP status " + std::to_string(response.status) + " from " + encoding::lossy_utf8(redact(url));
}

quorvane::Result<nlohmann::json> json_body(const Response& response, std::string_view url) {
  // `false` turns parse exceptions off: a malformed or empty body gives a discarded value instead.
  auto value = nlohmann::json::parse(response.body, nullptr, false);
  if (value.is_discarded()) {
    return quorvane::fail("error decoding the response from " + encoding::lossy_utf8(redact(url)) + ": not JSON");
  }
  return value;
}

std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvane_lib::http
