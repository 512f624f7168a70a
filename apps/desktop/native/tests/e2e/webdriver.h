#pragma once
// A small WebDriver client for end-to-end tests of the real app: starts
// WebKitWebDriver, opens a session that launches our executable, runs scripts
// in the page. Every request has a time-out, so a hung driver fails the test
// instead of hanging CI.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane_cull_engine/result.h"

namespace quorvane::e2e {

class Driver {
 public:
  /// Starts WebKitWebDriver on a free loopback port and waits until it answers.
  /// `env` ("NAME=value") replaces those variables for the driver and the apps it launches.
  static Result<std::unique_ptr<Driver>> start(const std::vector<std::string>& env = {});
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  /// One request; `body` null means GET (or DELETE when `method` says so).
  Result<nlohmann::json> request(const std::string& method, const std::string& path,
                                 const nlohmann::json& body = nullptr,
                                 std::chrono::seconds timeout = std::chrono::seconds(60));

 private:
  Driver(pid_t pid, int port) : m_pid(pid), m_port(port) {}
  pid_t m_pid;
  int m_port;
};

class Session {
 public:
  /// Launches `binary` with `args` under the driver; the app's main view is the session's window.
  static Result<std::unique_ptr<Session>> open(Driver& driver, const std::string& binary,
                                               const std::vector<std::string>& args);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Runs `script` as a function body; its return value is the answer.
  Result<nlohmann::json> run(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  /// Runs `script` with a completion callback as its last argument (`done`).
  Result<nlohmann::json> run_async(const std::string& script,
                                   const nlohmann::json& args = nlohmann::json::array());
  /// Calls window.quorvane.invoke and answers ["ok", value] or ["err", text].
  Result<nlohmann::json> invoke(const std::string& command, const nlohmann::json& args);

 private:
  Session(Driver& driver, std::string id) : m_driver(driver), m_id(std::move(id)) {}
  Driver& m_driver;
  std::string m_id;
};

}  // namespace quorvane::e2e
