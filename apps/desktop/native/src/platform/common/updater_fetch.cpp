/*
 * Downloads one URL into memory through libcurl. fetch sets up a curl handle and a Sink on its
 * stack, and curl hands each received block to on_data, which appends it or stops the transfer at
 * the size limit. After the transfer the Sink's flag and curl's result code together decide
 * between the body and an error. No state is shared between calls.
 */
#include "platform/common/updater_fetch.h"

#include <memory>

#include <curl/curl.h>

namespace quorvane::platform::updater {

namespace {

constexpr long k_connect_timeout_s = 20;
constexpr long k_stall_bytes_per_s = 512;
constexpr long k_stall_s = 30;
constexpr long k_max_redirects = 5;

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Sink {
  std::vector<uint8_t> body;
  size_t max_bytes;
  bool too_large = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // Tested before the insert, so the body stays within max_bytes; a body of exactly that size is
  // accepted.
  if (sink->body.size() + n > sink->max_bytes) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->body.insert(sink->body.end(), data, data + n);
  return n;
}

}  // namespace

Result<std::vector<uint8_t>> fetch(const std::string& url, size_t max_bytes,
                                   [[maybe_unused]] const std::filesystem::path& ca_file) {
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return fail("couldn't start a download");
  Sink sink{{}, max_bytes};
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, k_max_redirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without this an HTTP status of 400 or above would count as success and its error page would be
  // returned as the body.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps curl from using signals for timeouts, which is not suitable in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, k_connect_timeout_s);
  // Gives up when the speed stays below 512 bytes per second for 30 seconds. There is no limit on
  // the total time, so a large package may take long on a slow line.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, k_stall_bytes_per_s);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, k_stall_s);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
#if QUORVANE_TEST_BUILD
  // Test builds serve the feed from a local server whose CA only they trust.
  if (!ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
#endif
  const CURLcode rc = curl_easy_perform(c);
  // Must come before the check of rc: stopping in on_data also makes curl report a write error,
  // which would hide the real cause.
  if (sink.too_large) return fail("the download is larger than expected");
  if (rc != CURLE_OK) {
    // Curl may leave the buffer empty, in which case the general text for the code is used.
    return fail("couldn't download " + url + ": " + (error[0] ? std::string(error) : curl_easy_strerror(rc)));
  }
  return std::move(sink.body);
}

}  // namespace quorvane::platform::updater
