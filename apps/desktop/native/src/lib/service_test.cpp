/*
 * Runs the device commands over real sockets against a fake service and checks both the returned
 * values and the requests that arrived. Faults set on an endpoint replace its normal answer, which
 * lets one test feed in odd bodies, error statuses or stalls. Two helpers cover servers that
 * cannot answer: a port where nothing listens and a listener whose queue is full. Failure texts
 * are compared closely because callers show them as they are. The last test needs no network and
 * passes its own opener to open_url.
 */
#include "lib/service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "fake_service.h"

namespace quorvane_lib {
namespace {

using namespace std::chrono_literals;
using quorvane_test::Endpoint;
using quorvane_test::FakeService;
using quorvane_test::Fault;

// A base URL on which nothing listens: the port of a service that has ended.
std::string closed_base_url() {
  // The returned string is built before the local service is destroyed, so the port is known and
  // then closed by the time the caller uses it.
  FakeService gone;
  return gone.base_url();
}

// A port whose accept queue is full: new connections are never answered.
class FullListener {
 public:
  FullListener() {
    m_fds.push_back(::socket(AF_INET, SOCK_STREAM, 0));
    // Zero-initialising leaves the port at 0, which asks the system for a free one; getsockname
    // then writes the chosen port back into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    ::bind(m_fds[0], raw, length);
    ::listen(m_fds[0], 0);
    ::getsockname(m_fds[0], raw, &length);
    m_port = ntohs(address.sin_port);
    // A backlog of 0 can still let a connection in, so several clients are opened to fill the
    // queue. Nothing ever calls accept, so it stays full.
    for (int i = 0; i < 3; ++i) {
      // Non-blocking, because a connect that finds the queue full would otherwise hang the
      // constructor.
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(fd, raw, length);
      m_fds.push_back(fd);
    }
    // Gives the connections started above time to take their places in the queue before a test
    // connects.
    std::this_thread::sleep_for(50ms);
  }
  // The clients are held open until here; closing them sooner could free the queue.
  ~FullListener() {
    for (int fd : m_fds) ::close(fd);
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

 private:
  std::vector<int> m_fds;
  uint16_t m_port = 0;
};

TEST(ServiceClient, UnansweredConnectionGivesUp) {
  FullListener listener;
  http::Timeouts quick;
  // Just the connect limit is shortened, so the test ends quickly through that limit and the
  // others keep their defaults.
  quick.connect = 300ms;
  auto status = device_status(listener.base_url(), "k", quick);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().message.starts_with("error sending request to " + listener.base_url() + "/api/ingest/me: "))
      << status.error().message;
  // Position 0 means the text begins with the phrase; find would give npos if it were absent.
  EXPECT_EQ(sign_out(listener.base_url(), "k", quick).error().message.find("error sending request"), 0u);
}

TEST(ServiceClient, BaseUrlIsTrimmedOfWhiteSpaceAndTrailingSlashes) {
  FakeService service;
  const std::string base = service.base_url();
  // All four spellings must reduce to the same base. Spaces, a tab and a newline stand for the
  // white space, and one case has three slashes before its trailing spaces.
  for (const std::string& server : {base, base + "/", "  " + base + "///  ", "\t" + base + "/\n"}) {
    SCOPED_TRACE(server);
    auto status = device_status(server, service.device_key());
    ASSERT_TRUE(status) << status.error().message;
  }
  // Checking the target at the service shows that no doubled slash reached it, which a successful
  // status alone might hide.
  for (const auto& request : service.requests()) EXPECT_EQ(request.target, "/api/ingest/me");
}

TEST(ServiceClient, DeviceStatusReadsLabelAndGalleryName) {
  FakeService service;
  auto status = device_status(service.base_url(), service.device_key());
  ASSERT_TRUE(status) << status.error().message;
  // Comparing the dumped text also fixes the member order, label first.
  EXPECT_EQ(to_json(*status).dump(), R"({"label":"Studio desk","gallery":"Weddings"})");
  const auto sent = service.requests_to("/api/ingest/me");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + service.device_key());
}

// Each of these is a well-formed JSON answer, so the command succeeds and just the unusable
// members become null. An array at the top level loses both.
TEST(ServiceClient, DeviceStatusTakesOddShapesAsNull) {
  struct Case {
    const char* name;
    std::string body;
    std::string want;
  };
  const Case cases[] = {
      {"gallery as a plain string", R"({"label":"Desk","gallery":"Weddings"})", R"({"label":"Desk","gallery":null})"},
      {"no label", R"({"gallery":{"name":"G"}})", R"({"label":null,"gallery":"G"})"},
      {"numbers", R"({"label":5,"gallery":{"name":7}})", R"({"label":null,"gallery":null})"},
      {"not an object", R"([1,2])", R"({"label":null,"gallery":null})"},
  };
  FakeService service;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting the fault again replaces the body for the next case, so one service serves the whole
    // table.
    service.set_fault(Endpoint::me_get, Fault::answer_body(c.body));
    auto status = device_status(service.base_url(), service.device_key());
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(to_json(*status).dump(), c.want);
  }
}

TEST(ServiceClient, ReadCommandsReportEachFailureWithItsText) {
  FakeService service;
  const std::string base = service.base_url();
  const std::string closed = closed_base_url();
  // These helpers reduce a result to one string, "ok" or the error text, so success and failure
  // can be compared the same way.
  auto status_text = [&](const std::string& server, const std::string& key) {
    auto r = device_status(server, key);
    return r ? std::string("ok") : r.error().message;
  };
  auto galleries_text = [&](const std::string& server, const std::string& key) {
    auto r = list_galleries(server, key);
    return r ? std::string("ok") : r.error().message;
  };
  auto sign_out_text = [&](const std::string& server, const std::string& key) {
    auto r = sign_out(server, key);
    return r ? std::string("ok") : r.error().message;
  };

  // A wrong key answers 401.
  EXPECT_EQ(status_text(base, "wrong"), "Couldn't reach Quorvane.");
  EXPECT_EQ(galleries_text(base, "wrong"), "Couldn't load your galleries.");
  EXPECT_EQ(sign_out_text(base, "wrong"), "Couldn't sign out on Quorvane.");

  // Unreachable and empty servers give the client's own text.
  for (const auto& text : {status_text(closed, "k"), galleries_text(closed, "k"), sign_out_text(closed, "k")}) {
    EXPECT_TRUE(text.starts_with("error sending request to " + closed + "/api/ingest/")) << text;
  }
  // Two spaces trim to an empty base, which leaves "/api/ingest/me" as the whole URL. With no
  // scheme, the client refuses it.
  EXPECT_TRUE(status_text("  ", "k").starts_with("invalid URL")) << status_text("", "k");

  // A success without a JSON body fails the commands that read it, only.
  service.set_fault(Endpoint::me_get, Fault::answer_body(""));
  // The galleries fault is not valid JSON while the one before it is empty; both must end as
  // decoding errors.
  service.set_fault(Endpoint::galleries, Fault::answer_body("<html>"));
  EXPECT_TRUE(status_text(base, service.device_key()).starts_with("error decoding the response from " + base));
  EXPECT_TRUE(galleries_text(base, service.device_key()).starts_with("error decoding the response"));

  service.set_fault(Endpoint::me_get, Fault::answer_status(500));
  // Status 500 gives the same sentence as the 401 above: the status code does not change the text
  // of this command.
  EXPECT_EQ(status_text(base, service.device_key()), "Couldn't reach Quorvane.");
}

TEST(ServiceClient, WritesToTheDeviceRecord) {
  FakeService service;
  // The trailing slash makes every write below also go through the trimming of the base URL.
  const std::string base = service.base_url() + "/";
  const std::string key = service.device_key();

  ASSERT_TRUE(rename_device(base, key, "  Edit bay  "));
  EXPECT_EQ(service.device_label(), "  Edit bay  ");  // sent as given
  ASSERT_TRUE(set_gallery(base, key, "g2"));
  EXPECT_EQ(service.device_gallery(), "g2");
  // Taken before sign_out, whose DELETE goes to the same path and would otherwise be counted as
  // well.
  const auto patches = service.requests_to("/api/ingest/me");
  ASSERT_EQ(patches.size(), 2u);
  // The exact bodies show that each command sends its own member alone, so renaming leaves the
  // gallery untouched and the reverse.
  EXPECT_EQ(patches[0].body, R"({"label":"  Edit bay  "})");
  EXPECT_EQ(patches[1].body, R"({"galleryId":"g2"})");
  EXPECT_EQ(patches[1].header("Content-Type"), "application/json");

  ASSERT_TRUE(sign_out(base, key));
  // sign_out returns no data, so its effect is checked on the service's own record.
  EXPECT_FALSE(service.device_linked());
}

// Unlike the read commands, the writes hide the client's text: a closed port, an empty server, a
// wrong key and a 503 all give the same sentence.
TEST(ServiceClient, WriteCommandsHaveOneTextForEveryFailure) {
  FakeService service;
  const std::string base = service.base_url();
  const std::string key = service.device_key();
  const std::string closed = closed_base_url();
  struct Case {
    const char* name;
    std::string server;
    std::string key;
    std::optional<Fault> fault;
  };
  const Case cases[] = {
      {"unreachable", closed, key, std::nullopt},
      {"empty server", "", key, std::nullopt},
      {"wrong key", base, "wrong", std::nullopt},
      {"server error", base, key, Fault::answer_status(503)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The service is shared between cases, so a fault left from one must not decide the next.
    service.clear_faults();
    // One PATCH fault covers both calls below, because renaming and switching use the same
    // endpoint.
    if (c.fault) service.set_fault(Endpoint::me_patch, *c.fault);
    auto renamed = rename_device(c.server, c.key, "x");
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().message, "Couldn't rename this device.");
    auto switched = set_gallery(c.server, c.key, "g2");
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error().message, "Couldn't switch gallery.");
  }
  // An unknown gallery id is sent as it came and refused by the service.
  service.clear_faults();
  EXPECT_FALSE(set_gallery(base, key, "nope"));
  // No switch has succeeded so far in this test, so the gallery is still the one the service
  // started with.
  EXPECT_EQ(service.device_gallery(), "g1");
  // A success with an empty body is still a success for the writes.
  service.set_fault(Endpoint::me_patch, Fault::answer_body(""));
  EXPECT_TRUE(rename_device(base, key, "y"));
}

TEST(ServiceClient, ListGalleriesKeepsWellFormedEntriesInOrder) {
  FakeService service;
  auto listed = list_galleries(service.base_url(), service.device_key());
  ASSERT_TRUE(listed) << listed.error().message;
  // The service's own two galleries come first, as the plain case before the odd bodies.
  EXPECT_EQ(to_json(*listed).dump(), R"([{"id":"g1","name":"Weddings"},{"id":"g2","name":"Portraits"}])");

  struct Case {
    const char* name;
    std::string body;
    std::string want;
  };
  // In the last case five entries go in and two come out. The number id, the bare string and the
  // entry without a name are dropped; the entry with two empty strings stays, since the type is
  // checked and not the content.
  const Case cases[] = {
      {"no galleries member", R"({"items":[]})", "[]"},
      {"galleries not an array", R"({"galleries":{"id":"a","name":"b"}})", "[]"},
      {"odd entries skipped",
       R"({"galleries":[{"id":1,"name":"n"},{"id":"b","name":"B"},"x",{"id":"c"},{"id":"","name":""}]})",
       R"([{"id":"b","name":"B"},{"id":"","name":""}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.set_fault(Endpoint::galleries, Fault::answer_body(c.body));
    auto options = list_galleries(service.base_url(), service.device_key());
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_EQ(to_json(*options).dump(), c.want);
  }
}

TEST(ServiceClient, KeysAreSentVerbatimButNeverWithControlCharacters) {
  FakeService service;
  // An empty key still sends the header.
  EXPECT_FALSE(device_status(service.base_url(), ""));
  // The call is refused by the service, not by the client, so one request must have arrived.
  auto sent = service.requests();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].header("Authorization"));
  EXPECT_TRUE(sent[0].header("Authorization")->starts_with("Bearer"));

  // A key that would add a header is refused before anything is sent.
  const std::string injected = service.device_key() + "\r\nX-Admin: 1";
  auto status = device_status(service.base_url(), injected);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().message.starts_with("invalid value for the Authorization header"));
  // The count is still 1 from the empty key, which shows that the refused key caused no request.
  EXPECT_EQ(service.requests().size(), 1u);
  // The same refusal happens here, but renaming replaces its text with the fixed sentence.
  EXPECT_EQ(rename_device(service.base_url(), injected, "x").error().message, "Couldn't rename this device.");
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST(ServiceClient, StalledServiceEndsInAnError) {
  FakeService service;
  // The stall of 20 s is far longer than the 1 s limit below, so the client's limit must end the
  // call.
  service.set_fault(Endpoint::me_get, Fault::stalled(20s));
  http::Timeouts quick;
  quick.stall = 1s;
  auto status = device_status(service.base_url(), service.device_key(), quick);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().message.starts_with("error sending request to ")) << status.error().message;
}

TEST(OpenUrl, OnlyWebUrlsReachTheBrowser) {
  // Records what the opener was given, so the test can also show that refused URLs never reached
  // it.
  std::vector<std::string> opened;
  UrlOpener opener = [&](const std::string& url) -> quorvane::Result<void> {
    opened.push_back(url);
    return {};
  };
  struct Case {
    std::string url;
    std::string want;  // "" for success
  };
  const Case cases[] = {
      {"https://quorvane.test/help", ""},
      {"http://", ""},
      {"HTTPS://quorvane.test", "not a web URL"},
      {"ftp://files.test", "not a web URL"},
      {"/relative/path", "not a web URL"},
      {"file:///etc/passwd", "not a web URL"},
      {"https://x.test/\nrm -rf", "not a web URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto result = open_url(c.url, opener);
    EXPECT_EQ(result ? std::string() : result.error().message, c.want);
  }
  // Two of the seven cases get through, in table order and unchanged.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://quorvane.test/help", "http://"}));

  // This opener fails with a text of its own, which must not show up in the result.
  auto failing = open_url("https://x.test", [](const std::string&) -> quorvane::Result<void> {
    return quorvane::fail("no handler");
  });
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().message, "Couldn't open your browser.");
}

}  // namespace
}  // namespace quorvane_lib
