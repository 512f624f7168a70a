/*
 * Fetches pages over plain HTTP and plays the browser's part in a sign-in. Each opened URL is
 * visited on its own thread, which fetches one page at a time and takes the next address from the
 * redirect, so that every hop is recorded. One mutex guards the lists of URLs, pages and threads;
 * it is not held during a fetch. Pages are complete only after a join.
 */
#include "fake_service.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <httplib.h>

namespace quorvane_test {
namespace {

struct SplitUrl {
  std::string host;
  int port = 80;
  std::string target;
};

std::optional<SplitUrl> split(const std::string& url) {
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  const size_t slash = url.find('/', kScheme.size());
  const std::string authority = url.substr(kScheme.size(), slash - kScheme.size());
  SplitUrl out;
  out.target = slash == std::string::npos ? "/" : url.substr(slash);
  const size_t colon = authority.rfind(':');
  out.host = authority.substr(0, colon);
  if (colon != std::string::npos) out.port = std::stoi(authority.substr(colon + 1));
  return out;
}

// Turns "s%2B1" into "s+1". A plus sign stays a plus, and a % with fewer than two characters after
// it is copied as it is.
std::string decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Status stays 0 when the URL cannot be split or no answer comes. On a redirect `url` becomes the
// Location header, which visit() relies on to find the next hop.
TestBrowser::Page http_get(const std::string& url) {
  TestBrowser::Page page;
  page.url = url;
  const auto parts = split(url);
  if (!parts) return page;
  httplib::Client client(parts->host, parts->port);
  client.set_follow_location(false);
  if (auto res = client.Get(parts->target)) {
    page.status = res->status;
    page.body = res->body;
    page.content_type = res->get_header_value("Content-Type");
    if (res->has_header("Location")) page.url = res->get_header_value("Location");
  }
  return page;
}

// The first parameter of that name wins. The query is cut at & before decoding, so an escaped %26
// inside a value does not end it.
std::optional<std::string> query_value(const std::string& url, const std::string& name) {
  const size_t q = url.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string_view query(url);
  query.remove_prefix(q + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == name) return decode(std::string(piece.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// The visits use this object, and destroying a std::thread that is still joinable would terminate
// the program.
TestBrowser::~TestBrowser() { join(); }

void TestBrowser::open(const std::string& url) {
  std::lock_guard lock(m_mutex);
  m_opened.push_back(url);
  m_threads.emplace_back([this, url] { visit(url); });
}

// The threads are taken out under the lock but joined without it: a visit needs the mutex to store
// its page, so joining while holding it would deadlock.
void TestBrowser::join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_mutex);
    threads.swap(m_threads);
  }
  for (auto& t : threads) t.join();
}

std::vector<std::string> TestBrowser::opened() const {
  std::lock_guard lock(m_mutex);
  return m_opened;
}

std::vector<TestBrowser::Page> TestBrowser::pages() const {
  std::lock_guard lock(m_mutex);
  return m_pages;
}

void TestBrowser::visit(std::string url) {
  auto keep = [this](Page page) {
    std::lock_guard lock(m_mutex);
    m_pages.push_back(std::move(page));
  };
  if (fetch_favicon_first) {
    if (auto redirect = query_value(url, "redirect_uri"); redirect && redirect->ends_with("/callback")) {
      keep(http_get(redirect->substr(0, redirect->size() - 9) + "/favicon.ico"));
    }
  }
  // At most five fetches, so a redirect loop ends.
  for (int hop = 0; hop < 5; ++hop) {
    Page page = http_get(url);
    // A 3xx answer without a Location leaves page.url equal to url and ends the visit.
    const bool redirected = page.status >= 300 && page.status < 400 && page.url != url;
    // Copied before the page is moved away; the page itself is filed under the address that was
    // fetched.
    const std::string next = page.url;
    page.url = url;
    keep(std::move(page));
    if (!redirected) break;
    url = next;
  }
}

// Changes this process's environment, so call it before starting the programs that should inherit
// it and before other threads read the environment.
void register_follow_browser(const std::string& dir, const std::string& executable) {
  namespace fs = std::filesystem;
  const fs::path root(dir);
  fs::create_directories(root / "data" / "applications");
  fs::create_directories(root / "config");
  std::ofstream(root / "data" / "applications" / "quorvane-follow.desktop")
      << "[Desktop Entry]\nType=Application\nName=Follow\nExec=" << executable
      << " --follow %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(root / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=quorvane-follow.desktop\n";
  // A data folder ahead of the system ones rather than XDG_DATA_HOME, which
  // the app's end-to-end tests set per start for the page's website data.
  const char* system_dirs = std::getenv("XDG_DATA_DIRS");
  // An unset or empty variable means the standard default folders, which must be spelled out here,
  // since setting the variable replaces them.
  const std::string data_dirs = (root / "data").string() + ":" +
                                (system_dirs && *system_dirs ? system_dirs : "/usr/local/share/:/usr/share/");
  ::setenv("XDG_DATA_DIRS", data_dirs.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
}

}  // namespace quorvane_test
