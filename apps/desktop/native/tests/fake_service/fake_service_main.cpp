// The fake web service as a process, for end-to-end tests and benchmarks.
// Prints its base URL on one line, then serves until SIGINT or SIGTERM.
//
//   quorvane_fake_service [--port N] [--key KEY] [--no-redirect] [--presigned N]
//
// With --follow it is a stand-in browser instead: it fetches the URL, follows
// its redirects (to the sign-in's loopback callback) and exits 0 when the last
// page answered 200. Registered as the default browser of a test desktop
// session (Exec=quorvane_fake_service --follow %u), it completes a sign-in.
//
//   quorvane_fake_service --follow URL

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "fake_service.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--follow") {
    quorvane_test::TestBrowser browser;
    browser.open(argv[2]);
    browser.join();
    const auto pages = browser.pages();
    return !pages.empty() && pages.back().status == 200 ? EXIT_SUCCESS : EXIT_FAILURE;
  }

  uint16_t port = 0;
  std::string key;
  bool redirect = true;
  long presigned = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      port = static_cast<uint16_t>(std::stoi(argv[++i]));
    } else if (arg == "--key" && has_value) {
      key = argv[++i];
    } else if (arg == "--presigned" && has_value) {
      presigned = std::stol(argv[++i]);
    } else if (arg == "--no-redirect") {
      redirect = false;
    } else {
      std::cerr << "usage: " << argv[0] << " [--port N] [--key KEY] [--no-redirect] [--presigned N]\n";
      return 2;
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server's threads start

  quorvane_test::FakeService service(port);
  if (!key.empty()) service.set_device_key(key);
  if (presigned >= 0) service.set_presigned_parts(static_cast<size_t>(presigned));
  quorvane_test::LinkBehaviour link;
  link.redirect = redirect;
  service.set_link_behaviour(link);
  std::cout << service.base_url() << std::endl;

  int received = 0;
  sigwait(&signals, &received);
  return EXIT_SUCCESS;
}
