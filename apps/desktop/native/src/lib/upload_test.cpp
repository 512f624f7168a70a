/*
 * Runs whole uploads of temporary files against a fake service and checks both ends: the text the
 * caller gets, and the files and requests the service recorded. Most tests change one thing first,
 * such as a fault on one endpoint, the number of ready part URLs or the kind of ETag, and then
 * call a helper that turns the result into "ok" or the error text. The sizes are chosen around the
 * 8 MiB part, since the number of parts decides which requests are made. Some faults act while a
 * part is in flight, to rewrite the file or to stall the transfer.
 */
#include "lib/upload.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "fake_service.h"
#include "support/fixtures.h"

namespace quorvane_lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane_test::Endpoint;
using quorvane_test::EtagMode;
using quorvane_test::FakeService;
using quorvane_test::Fault;
using nlohmann::json;
using quorvane_test::TempDir;

// The same seed gives the same bytes on every run, so a failure can be repeated; different seeds
// give contents that can be told apart.
std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(gen());
  return bytes;
}

fs::path write_file(const fs::path& path, const std::string& bytes) {
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // is complete when the path is returned. Opening it this way also empties a file that already
  // exists, which the rewriting cases further down use.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The folder in the configuration stays empty because an upload does not read it.
std::string upload_error(const fs::path& path, const FakeService& service, const http::Timeouts& timeouts = {}) {
  auto result = upload_file(path, Config{service.base_url(), service.device_key(), ""}, timeouts);
  return result ? std::string("ok") : result.error().message;
}

TEST(Upload, ContentTypeByExtension) {
  struct Case {
    std::string_view name, want;
  };
  // A name without a dot is taken whole, so "jpg" is a JPEG and "photo" is unknown. Only the last
  // extension counts: "a.jpg.part" is unknown too.
  const Case cases[] = {
      {"a.jpg", "image/jpeg"},  {"a.JPEG", "image/jpeg"}, {"a.png", "image/png"},   {"a.Tif", "image/tiff"},
      {"a.tiff", "image/tiff"}, {"a.webp", "image/webp"}, {"a.HEIC", "image/heic"}, {"a.heif", "image/heif"},
      {"a.cr3", "application/octet-stream"},              {"jpg", "image/jpeg"},    {"photo", "application/octet-stream"},
      {"a.jpg.part", "application/octet-stream"},         {".png", "image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mime_for(c.name), c.want);
  }
}

// Sizes around the part boundary arrive byte for byte, in the right number of parts.
TEST(Upload, FilesArriveWholeAtEveryPartBoundary) {
  struct Case {
    size_t size;
    size_t parts;
  };
  // An empty file still sends one part, exactly 8 MiB fills one, and a single byte more starts a
  // second.
  const Case cases[] = {{0, 1}, {8'388'608, 1}, {8'388'609, 2}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    FakeService service;
    const std::string bytes = random_bytes(c.size, static_cast<unsigned>(c.size));
    // The upper-case extension also has to give image/jpeg, both in the create request and on the
    // stored file.
    const fs::path path = write_file(dir.path() / ("IMG_" + std::to_string(c.size) + ".JPG"), bytes);
    ASSERT_EQ(upload_error(path, service), "ok");

    const auto stored = service.file("uploads/g1/" + path.filename().string());
    ASSERT_TRUE(stored);
    // Compared as a plain condition, so a mismatch does not print megabytes of bytes.
    EXPECT_TRUE(stored->bytes == bytes);
    EXPECT_EQ(stored->type, "image/jpeg");

    const auto created = service.requests_to("/api/ingest/uploads/create");
    ASSERT_EQ(created.size(), 1u);
    // The body is compared as text. Both sides come out with their members in alphabetical order,
    // because the JSON library keeps object keys sorted.
    EXPECT_EQ(created[0].body, json({{"name", path.filename().string()},
                                     {"partSize", 8388608},
                                     {"size", c.size},
                                     {"type", "image/jpeg"}})
                                   .dump());
    EXPECT_EQ(created[0].header("Authorization"), "Bearer " + service.device_key());

    const auto puts = service.requests_to("/_fake/parts/");
    ASSERT_EQ(puts.size(), c.parts);
    for (const auto& put : puts) {
      EXPECT_EQ(put.method, "PUT");
      // The device key goes to the service's own create request, never along with a part.
      EXPECT_FALSE(put.header("Authorization"));
      EXPECT_FALSE(put.header("Content-Type"));
      EXPECT_FALSE(put.header("Expect"));
    }
    // The first part is the whole file or a full 8 MiB: "0" for the empty file and "8388608" for
    // the other two.
    EXPECT_EQ(puts.front().header("Content-Length"), std::to_string(std::min<size_t>(c.size, 8'388'608)));
    const auto completes = service.requests_to("/api/galleries/g1/uploads/complete");
    ASSERT_EQ(completes.size(), 1u);
    EXPECT_FALSE(completes[0].header("Authorization"));
    const json complete = json::parse(completes[0].body);
    EXPECT_EQ(complete["parts"].size(), c.parts);
    // Parts are numbered from 1, although the upload counts them from 0.
    EXPECT_EQ(complete["parts"][0]["PartNumber"], 1);
  }
}

TEST(Upload, PartsWithoutPresignedUrlsAreSigned) {
  TempDir dir;
  FakeService service;
  service.set_presigned_parts(2);
  // Two full parts and one byte make three parts. URLs are ready for two, so exactly one sign
  // request is expected, for part 3.
  const std::string bytes = random_bytes(2 * 8'388'608 + 1, 7);
  const fs::path path = write_file(dir.path() / "big.tif", bytes);
  ASSERT_EQ(upload_error(path, service), "ok");
  EXPECT_TRUE(service.file("uploads/g1/big.tif")->bytes == bytes);

  const auto signs = service.requests_to("/api/galleries/g1/uploads/sign");
  ASSERT_EQ(signs.size(), 1u);
  const json sign = json::parse(signs[0].body);
  EXPECT_EQ(sign["partNumber"], 3);
  EXPECT_FALSE(signs[0].header("Authorization"));
  EXPECT_EQ(std::vector<std::string>({"key", "partNumber", "token", "uploadId"}),
            [&] {
              std::vector<std::string> keys;
              // Members are visited in sorted order, so the list compares exactly, and a member
              // too many fails as surely as one missing.
              for (const auto& [k, v] : sign.items()) keys.push_back(k);
              return keys;
            }());
}

TEST(Upload, OnlyStringPartUrlsCount) {
  TempDir dir;
  FakeService service;
  // A number before the first URL: the URL still serves part 1.
  service.set_fault(Endpoint::create, Fault::edited([](json& answer) {
    answer["partUrls"] = json::array({5, answer["partUrls"][0]});
  }));
  const fs::path path = write_file(dir.path() / "a.webp", "webp bytes");
  ASSERT_EQ(upload_error(path, service), "ok");
  EXPECT_EQ(service.file("uploads/g1/a.webp")->bytes, "webp bytes");
  // Had the number taken the place of part 1, the upload would have needed a signed URL and this
  // would not be empty.
  EXPECT_TRUE(service.requests_to("/api/galleries/g1/uploads/sign").empty());
}

TEST(Upload, CreateAnswersWithoutWhatIsNeededFailBeforeAnyPart) {
  struct Case {
    const char* name;
    std::function<void(json&)> edit;
    std::string want;
  };
  // Each edit spoils one member of an otherwise good answer. A null token and a numeric key count
  // as missing, while a key without a slash has no gallery segment and gets its own text.
  const Case cases[] = {
      {"no key", [](json& a) { a.erase("key"); }, "no key"},
      {"key not a string", [](json& a) { a["key"] = 1; }, "no key"},
      {"no uploadId", [](json& a) { a.erase("uploadId"); }, "no uploadId"},
      {"no token", [](json& a) { a["token"] = nullptr; }, "no token"},
      {"key without a slash", [](json& a) { a["key"] = "uploads"; }, "bad key"},
  };
  TempDir dir;
  const fs::path path = write_file(dir.path() / "a.jpg", "jpeg");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    service.set_fault(Endpoint::create, Fault::edited(c.edit));
    EXPECT_EQ(upload_error(path, service), c.want);
    // The answer is checked in full before the first part is sent, so the service holds no bytes
    // of a failed attempt.
    EXPECT_TRUE(service.requests_to("/_fake/parts/").empty());
  }
}

TEST(Upload, EmptyGallerySegmentIsUsedAsIs) {
  TempDir dir;
  FakeService service;
  // With no ready URL the only part must be signed, and the path of that request shows which
  // gallery was taken from the key.
  service.set_presigned_parts(0);
  // "uploads/" has its slash but nothing after it: the gallery is empty and the path gets two
  // slashes in a row.
  service.set_fault(Endpoint::create, Fault::edited([](json& a) { a["key"] = "uploads/"; }));
  const fs::path path = write_file(dir.path() / "a.jpg", "jpeg");
  EXPECT_NE(upload_error(path, service), "ok");
  EXPECT_EQ(service.requests_to("/api/galleries//uploads/sign").size(), 1u);
}

TEST(Upload, ServiceFailuresCarryTheClientTextWithoutSignatures) {
  struct Case {
    const char* name;
    Endpoint endpoint;
    Fault fault;
    std::string want_prefix;
  };
  const Case cases[] = {
      {"create refused", Endpoint::create, Fault::answer_status(403), "HTTP status 403 from {base}/api/ingest/uploads/create"},
      {"create not JSON", Endpoint::create, Fault::answer_body("{"), "error decoding the response from {base}/api/ingest/uploads/create: not JSON"},
      {"sign fails", Endpoint::sign, Fault::answer_status(500), "HTTP status 500 from {base}/api/galleries/g1/uploads/sign"},
      {"sign not JSON", Endpoint::sign, Fault::answer_body("x"), "error decoding the response from {base}/api/galleries/g1/uploads/sign: not JSON"},
      {"sign without url", Endpoint::sign, Fault::answer_body(R"({"url":3})"), "no url"},
      {"part refused", Endpoint::part, Fault::answer_status(403), "HTTP status 403 from {base}/_fake/parts/up-1/1"},
      {"complete fails", Endpoint::complete, Fault::answer_status(502), "HTTP status 502 from {base}/api/galleries/g1/uploads/complete"},
  };
  TempDir dir;
  const fs::path path = write_file(dir.path() / "a.jpg", "jpeg");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    // The file fits in one part, so a ready URL would mean the sign endpoint is not called and its
    // fault not met.
    if (c.endpoint == Endpoint::sign) service.set_presigned_parts(0);
    service.set_fault(c.endpoint, c.fault);
    std::string want = c.want_prefix;
    if (auto at = want.find("{base}"); at != std::string::npos) want.replace(at, 6, service.base_url());
    const std::string text = upload_error(path, service);
    // The whole text is compared, so nothing may follow the expected URL: the error for a refused
    // part ends at "/up-1/1", without the query.
    EXPECT_EQ(text, want);
    EXPECT_EQ(text.find("sig="), std::string::npos);
  }
}

// The upload does not judge an ETag itself. It passes a printable one on unchanged, replaces the
// rest with an empty text, and lets the service decide at completion.
TEST(Upload, EtagsArePassedOnOnlyWhenPrintable) {
  TempDir dir;
  const fs::path path = write_file(dir.path() / "a.jpg", "jpeg");
  {
    FakeService service;  // no ETag at all: an empty one, and the service accepts it
    service.set_etag_mode(EtagMode::none);
    EXPECT_EQ(upload_error(path, service), "ok");
    EXPECT_EQ(json::parse(service.requests_to("/api/galleries/g1/uploads/complete")[0].body)["parts"][0]["ETag"], "");
  }
  {
    FakeService service;  // quotes are kept
    ASSERT_EQ(upload_error(path, service), "ok");
    const std::string etag =
        json::parse(service.requests_to("/api/galleries/g1/uploads/complete")[0].body)["parts"][0]["ETag"];
    // The quotes belong to the header's value, so they must reach the complete request as they
    // came.
    EXPECT_TRUE(etag.starts_with("\"") && etag.ends_with("\"")) << etag;
  }
  {
    FakeService service;  // a non-ASCII ETag is sent empty, which this service refuses
    service.set_etag_mode(EtagMode::non_ascii);
    EXPECT_EQ(upload_error(path, service),
              "HTTP status 400 from " + service.base_url() + "/api/galleries/g1/uploads/complete");
  }
}

TEST(Upload, OnlyWebSchemesAreSpokenForPartUrls) {
  TempDir dir;
  const fs::path path = write_file(dir.path() / "a.jpg", "jpeg");
  const fs::path target = dir.path() / "written-by-curl";
  FakeService service;
  service.set_fault(Endpoint::create, Fault::edited([&](json& a) {
    // If this scheme were spoken, sending the part would write the photo's bytes to `target`; its
    // absence below shows that no transfer took place.
    a["partUrls"] = json::array({"file://" + target.string() + "?sig=secret"});
  }));
  const std::string text = upload_error(path, service);
  EXPECT_TRUE(text.starts_with("invalid URL \"file://")) << text;
  // The address is quoted in the error, but its query is not.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_FALSE(fs::exists(target));
}

TEST(Upload, LocalFailuresAndOddNames) {
  TempDir dir;
  FakeService service;
  EXPECT_EQ(upload_error(dir.path() / "missing.jpg", service), "No such file or directory");
  EXPECT_EQ(upload_error(dir.path(), service), "Is a directory");
  // Both failures come from opening the file, which happens before the first request.
  EXPECT_TRUE(service.requests().empty());

  // A name that is not UTF-8 is sent as "photo.jpg".
  const fs::path odd = write_file(dir.path() / "\xFF\xFE.png", "png");
  ASSERT_EQ(upload_error(odd, service), "ok");
  // The type follows the name that is sent, not the one on disk, so this ".png" arrives as
  // image/jpeg.
  EXPECT_EQ(service.file("uploads/g1/photo.jpg")->type, "image/jpeg");

  // The server is used as given: a trailing "/" doubles the one before "api".
  const fs::path path = write_file(dir.path() / "a.jpg", "jpeg");
  auto result = upload_file(path, Config{service.base_url() + "/", service.device_key(), ""});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "HTTP status 404 from " + service.base_url() + "//api/ingest/uploads/create");
}

// A file written while it is being sent (saved over in place, truncated and
// written again, cut short) may have been read cut or mixed: its upload is
// not completed, whatever the service already holds of it. Written over with
// the same size, only its time tells.
TEST(Upload, AFileWrittenWhileItIsSentIsNotCompleted) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&, const std::string& now)> write_again;
  };
  // The same text is reached in two ways. Cut to 1000 bytes, the file has nothing at offset
  // 8,388,608, so reading the second part meets the end. In the other two cases that read
  // succeeds, and only comparing the stamps after the last part tells that the file changed.
  const Case cases[] = {
      {"saved over in place, same size",
       [](const fs::path& path, const std::string& now) {
         // Opened for reading and writing without truncation, so the new bytes replace the old
         // ones in the same file and its size does not change.
         std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << now;
       }},
      {"truncated and written again, longer",
       [](const fs::path& path, const std::string& now) { write_file(path, now + "more"); }},
      {"cut short", [](const fs::path& path, const std::string& now) { write_file(path, now.substr(0, 1000)); }},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    // Two parts, so that the second is read after the file was written again.
    const std::string before = random_bytes(8'388'608 + 1000, 1);
    const std::string now = random_bytes(before.size(), 2);
    const fs::path path = write_file(dir.path() / "a.jpg", before);
    // Dated back, as a copy keeping the camera's time is: a write now is
    // told by its time even where the clock's tick is coarse.
    const timespec an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), an_hour_ago, 0), 0);

    // Written again while the first part is in flight, before the second is read.
    std::atomic<int> parts{0};
    service.set_fault(Endpoint::part, Fault::held([&] {
                        // Only the first part triggers the rewrite. The hook runs while the upload
                        // blocks the test's own thread, hence the atomic counter.
                        if (parts++ == 0) c.write_again(path, now);
                      }));
    EXPECT_EQ(upload_error(path, service), "the file changed while it was being sent");
    // The cut file fails before its second part is sent, so the count may stay at 1.
    EXPECT_GE(parts, 1);
    EXPECT_TRUE(service.requests_to("/api/galleries/g1/uploads/complete").empty());
    // The service got at least one part but lists no file, because completion was not asked for.
    EXPECT_TRUE(service.files().empty());
  }
}

TEST(Upload, StalledPartTransferEndsInAnError) {
  TempDir dir;
  FakeService service;
  // The service holds the part for 20 seconds while the client gives up after 1 second without
  // progress, so the client's limit is what ends the upload.
  service.set_fault(Endpoint::part, Fault::stalled(20s));
  http::Timeouts quick;
  quick.stall = 1s;
  const std::string text = upload_error(write_file(dir.path() / "a.jpg", "jpeg"), service, quick);
  // Only the start is compared: what follows the colon is the transfer's own reason.
  EXPECT_TRUE(text.starts_with("error sending request to " + service.base_url() + "/_fake/parts/up-1/1: ")) << text;
  EXPECT_EQ(text.find("sig="), std::string::npos);
}

}  // namespace
}  // namespace quorvane_lib
