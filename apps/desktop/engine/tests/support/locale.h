#pragma once
// The process's locale set the way the GUI toolkit sets it at start-up: the
// locale named in the environment (LANG, LC_ALL), taken by
// setlocale(LC_ALL, ""). A locale the system has not generated is generated
// into a scratch folder named by LOCPATH, from the C library's locale sources
// (Debian's package "locales", which scripts/setup.sh installs). Restores the
// "C" locale and the environment when it goes.

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "support/environment.h"
#include "support/fixtures.h"

extern char** environ;

namespace quorvane_test {

class EnvironmentLocale {
 public:
  /// `name` as "language_TERRITORY.charset", for example "tr_TR.UTF-8".
  explicit EnvironmentLocale(const std::string& name) {
    ::setenv("LANG", name.c_str(), 1);
    ::setenv("LC_ALL", name.c_str(), 1);
    if (std::setlocale(LC_ALL, "") != nullptr) return;

    const auto dot = name.find('.');
    const std::string source = name.substr(0, dot);
    const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
    const std::string out = (m_generated.path() / name).string();
    std::vector<const char*> argv = {"localedef", "-i", source.c_str(), "-f", charmap.c_str(), out.c_str(), nullptr};
    pid_t pid = 0;
    int status = -1;
    if (::posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
      // Status 1: generated, with warnings.
      m_error = "localedef could not generate " + name + " (are the C library's locale sources installed?)";
      return;
    }
    ::setenv("LOCPATH", m_generated.path().c_str(), 1);
    if (std::setlocale(LC_ALL, "") == nullptr) m_error = "the generated locale " + name + " does not load";
  }

  ~EnvironmentLocale() { std::setlocale(LC_ALL, "C"); }

  EnvironmentLocale(const EnvironmentLocale&) = delete;
  EnvironmentLocale& operator=(const EnvironmentLocale&) = delete;

  /// Empty when the locale is in force.
  const std::string& error() const { return m_error; }

 private:
  ScopedEnvironment m_saved{"LANG", "LC_ALL", "LOCPATH"};
  TempDir m_generated;
  std::string m_error;
};

}  // namespace quorvane_test
