#pragma once
// Test helper: an HTTPS update feed on a loopback port, behind a throwaway CA
// that only the test trusts (made with the openssl tool in a folder the caller
// owns), serving whatever bytes the test puts at each path.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/common/updater_test_keys.h"

namespace quorvane::platform::test {

class TestFeedServer {
 public:
  TestFeedServer() = default;
  TestFeedServer(const TestFeedServer&) = delete;
  TestFeedServer& operator=(const TestFeedServer&) = delete;

  ~TestFeedServer() {
    if (m_server) m_server->stop();
    if (m_thread.joinable()) m_thread.join();
  }

  /// Makes the CA and a certificate for 127.0.0.1 in `dir`, then listens on a
  /// free port; call under ASSERT_NO_FATAL_FAILURE.
  void start(const std::filesystem::path& dir) {
    m_ca = dir / "ca.pem";
    const std::string d = dir.string();
    write_text(dir / "ext.cnf", "subjectAltName=IP:127.0.0.1\n");
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    ASSERT_EQ(run("openssl req -x509" + ec + "-keyout " + d + "/ca.key -out " + d +
                  "/ca.pem -days 2 -subj '/CN=Quorvane Test CA'"),
              0);
    ASSERT_EQ(run("openssl req" + ec + "-keyout " + d + "/server.key -out " + d + "/server.csr -subj /CN=127.0.0.1"),
              0);
    ASSERT_EQ(run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                  "/ca.key -CAcreateserial -days 2 -out " + d + "/server.pem -extfile " + d + "/ext.cnf"),
              0);

    m_server = std::make_unique<httplib::SSLServer>((dir / "server.pem").c_str(), (dir / "server.key").c_str());
    ASSERT_TRUE(m_server->is_valid());
    m_server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m_mutex);
      const auto it = m_files.find(req.path);
      if (it == m_files.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    ASSERT_GT(m_port, 0);
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  /// Answers `bytes` at `path` from now on; every other path answers 404.
  void serve(const std::string& path, std::string bytes) {
    std::lock_guard lock(m_mutex);
    m_files[path] = std::move(bytes);
  }

  void clear() {
    std::lock_guard lock(m_mutex);
    m_files.clear();
  }

  /// "127.0.0.1:PORT", the host part of the feed's URLs.
  std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }

  /// The CA certificate (PEM) the client must trust to reach this server.
  const std::filesystem::path& ca_path() const { return m_ca; }

 private:
  std::filesystem::path m_ca;
  std::unique_ptr<httplib::SSLServer> m_server;
  std::thread m_thread;
  int m_port = 0;
  std::mutex m_mutex;
  std::map<std::string, std::string> m_files;
};

}  // namespace quorvane::platform::test
