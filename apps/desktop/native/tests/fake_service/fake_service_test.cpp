// The fake service as the end-to-end tests start it: a process that prints its
// base URL and serves the sign-in and device calls until it is told to stop.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "fake_service.h"

// Handed to posix_spawn below, so that the child runs with this process's environment; POSIX
// leaves the declaration to the program.
extern char** environ;

namespace quorvane_test {
namespace {

// Runs the real executable with its standard output on a pipe and talks to it over HTTP. No port
// is passed, so the URL line it prints is the only way to learn where it listens.
TEST(FakeServiceProcess, PrintsItsUrlServesAndStopsOnSignal) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = QUORVANE_FAKE_SERVICE;
  std::string key_flag = "--key";
  std::string key = "e2e-key";
  std::string redirect_flag = "--no-redirect";
  char* argv[] = {program.data(), key_flag.data(), key.data(), redirect_flag.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The child must hold the only write end: if it exits before printing a newline, read then
  // returns 0 and the loop below ends instead of blocking for ever.
  close(out[1]);
  std::string base;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') base += c;
  close(out[0]);
  ASSERT_TRUE(base.starts_with("http://127.0.0.1:")) << base;

  httplib::Client client(base);
  auto galleries = client.Get("/api/ingest/galleries", {{"Authorization", "Bearer e2e-key"}});
  ASSERT_TRUE(galleries);
  EXPECT_EQ(galleries->status, 200);
  EXPECT_EQ(galleries->body, R"({"galleries":[{"id":"g1","name":"Weddings"},{"id":"g2","name":"Portraits"}]})");
  // Without redirects the sign-in page is a plain page.
  auto page = http_get(base + "/link-device?redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcallback&state=s&code_challenge=c");
  EXPECT_EQ(page.status, 200);

  // The child blocks SIGTERM and collects it with sigwait, so main returns 0. Death by the signal
  // itself would make WIFEXITED false.
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Checks both exit codes of --follow: the service runs in this process, the browser in a child.
TEST(FakeServiceProcess, FollowsALinkAsABrowserWould) {
  FakeService service;
  std::string program = QUORVANE_FAKE_SERVICE;
  std::string flag = "--follow";
  std::string url = service.base_url() + "/api/ingest/galleries";  // 401 without a key: a failed visit
  char* argv[] = {program.data(), flag.data(), url.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);

  // The callback points back at the service itself, so the redirect ends on a page that can answer
  // 200, which --follow needs to exit 0.
  url = service.base_url() + "/link-device?redirect_uri=" + "http%3A%2F%2F127.0.0.1%3A" +
        std::to_string(service.port()) + "%2F_fake%2Ffiles&state=s&code_challenge=c";
  // The assignment may have moved the string's buffer, so the old pointer in argv must not be used
  // again.
  argv[2] = url.data();
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(service.requests_to("/link-device").size(), 1u);
}

TEST(FakeService, SignInPageSendsTheBrowserBackWithCodeAndState) {
  FakeService service;
  // http_get stops at the redirect and reports its Location as the page's URL, so nothing has to
  // listen on port 9.
  const auto page = http_get(service.base_url() +
                             "/link-device?redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fcallback&state=s%2B1&code_challenge=c");
  EXPECT_EQ(page.status, 302);
  EXPECT_TRUE(page.url.starts_with("http://127.0.0.1:9/callback?code=")) << page.url;
  EXPECT_EQ(query_value(page.url, "state"), "s+1");
}

TEST(FakeService, FailsOnlyTheUploadOfTheChosenFile) {
  FakeService service;
  // The fault is tied to the upload's name, so creates for other names still get the normal answer
  // while it is set.
  service.set_fault(Endpoint::create, Fault::answer_status(500).for_upload_of("IMG_0002.jpg"));
  httplib::Client client(service.base_url());
  const httplib::Headers auth{{"Authorization", "Bearer " + service.device_key()}};
  auto create = [&](const std::string& name) {
    const nlohmann::json body = {{"name", name}, {"type", "image/jpeg"}, {"size", 3}, {"partSize", 8'388'608}};
    auto answer = client.Post("/api/ingest/uploads/create", auth, body.dump(), "application/json");
    // -1 marks a request that got no answer, which then fails the comparison instead of
    // dereferencing an empty result.
    return answer ? answer->status : -1;
  };
  EXPECT_EQ(create("IMG_0001.jpg"), 200);
  EXPECT_EQ(create("IMG_0002.jpg"), 500);
  EXPECT_EQ(create("IMG_0003.jpg"), 200);
  service.clear_faults();
  EXPECT_EQ(create("IMG_0002.jpg"), 200);
}

}  // namespace
}  // namespace quorvane_test
