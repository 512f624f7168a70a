// The update flow against a local HTTPS feed (a throwaway CA that only this
// test trusts) with packages signed by the minisign tool.

#include "platform/updater.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/common/updater_test_feed.h"
#include "platform/common/updater_test_keys.h"

namespace fs = std::filesystem;
namespace updater = quorvane::platform::updater;
using namespace quorvane::platform::test;

namespace {

// Enough for read_feed, which takes the running version and the platform from the settings and
// opens no connection.
updater::UpdaterSettings plain_settings() {
  return {"updates.example", "", "0.2.0", "linux-x86_64", "/nonexistent/quorvane", {}};
}

}  // namespace

TEST(UpdateFeed, ReadsTheOfferForThisPlatform) {
  const auto got = updater::read_feed(R"({
    "version": "0.3.0", "date": "2026-12-01T10:00:00Z", "notes": "Faster culling.",
    "platforms": {
      "darwin-aarch64": {"url": "https://updates.example/q-0.3.0-mac.tar.gz", "signature": "mac"},
      "linux-x86_64": {"url": "https://updates.example/q-0.3.0-linux-x86_64", "signature": "linux"}
    }})",
                                      plain_settings());
  ASSERT_TRUE(got.has_value()) << got.error().message;
  // There are two layers: the outer result says the feed was readable, the inner optional that it
  // holds an offer.
  ASSERT_TRUE(got->has_value());
  const updater::UpdateInfo& info = **got;
  EXPECT_EQ(info.version, "0.3.0");
  EXPECT_EQ(info.current_version, "0.2.0");
  EXPECT_EQ(info.date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(info.notes, "Faster culling.");
  EXPECT_EQ(info.url, "https://updates.example/q-0.3.0-linux-x86_64");
  EXPECT_EQ(info.signature, "linux");
}

TEST(UpdateFeed, OffersNothingOrFailsAsTheDocumentSays) {
  // A fragment without the outer braces, so that each case can put its own version and other
  // fields before it.
  const std::string linux_entry = R"("platforms": {"linux-x86_64": {"url": "https://u/p", "signature": "s"}})";
  struct Case {
    const char* name;
    std::string json;
    bool offer;
    const char* error;  // nullptr: no error
  };
  // The running version is 0.2.0. By semantic versioning 0.2.0-rc.2 comes before it, so it is not
  // offered. The cases about platforms and entries use 0.3.0, because an older version would end
  // in "no offer" before those parts are read.
  const Case cases[] = {
      {"newer, no date or notes", R"({"version": "0.2.1", )" + linux_entry + "}", true, nullptr},
      {"null date and notes", R"({"version": "1.0.0", "date": null, "notes": null, )" + linux_entry + "}", true,
       nullptr},
      {"same version", R"({"version": "0.2.0", )" + linux_entry + "}", false, nullptr},
      {"older version", R"({"version": "0.1.9", )" + linux_entry + "}", false, nullptr},
      {"pre-release of the running version", R"({"version": "0.2.0-rc.2", )" + linux_entry + "}", false, nullptr},
      {"no package for this platform",
       R"({"version": "0.3.0", "platforms": {"darwin-aarch64": {"url": "https://u/p", "signature": "s"}}})", false,
       nullptr},
      {"not JSON", "<html>", false, "malformed"},
      {"no version", "{" + linux_entry + "}", false, "no version"},
      {"version not semantic", R"({"version": "v0.3", )" + linux_entry + "}", false, "malformed"},
      {"no platforms", R"({"version": "0.3.0"})", false, "no platforms"},
      {"entry without signature",
       R"({"version": "0.3.0", "platforms": {"linux-x86_64": {"url": "https://u/p"}}})", false, "malformed"},
      {"date not text", R"({"version": "0.3.0", "date": 5, )" + linux_entry + "}", false, "malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = updater::read_feed(c.json, plain_settings());
    // With an expected error the offer column is not looked at.
    if (c.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(got.error().message.find(c.error), std::string::npos) << got.error().message;
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(got->has_value(), c.offer);
    }
  }
}

#if QUORVANE_TEST_BUILD

namespace {

constexpr std::string_view k_old_program = "#!/bin/sh\necho old program\n";

// Runs check and download_and_install against a local feed server. The server, its folder and the
// two key pairs last for the whole suite, while SetUp puts back the old program and clears the
// served paths. Tests with several cases call SetUp again for each one, so it has to be
// repeatable.
class UpdaterHttps : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = fs::temp_directory_path() / ("quorvane-updater-" + std::to_string(::getpid()));
    fs::create_directories(s_dir / "installed");
    // The assertion ends the suite's setup when the server fails to start, before the keys are
    // made.
    ASSERT_NO_FATAL_FAILURE(s_feed.emplace().start(s_dir));
    s_ours = make_key_pair(s_dir, "ours");
    s_theirs = make_key_pair(s_dir, "theirs");
  }

  static void TearDownTestSuite() {
    // The server is given s_dir when it starts, so it is destroyed before the folder is deleted.
    s_feed.reset();
    fs::remove_all(s_dir);
  }

  void SetUp() override {
    write_text(target(), k_old_program);
    // The install test later expects the new program to have these permissions too.
    fs::permissions(target(), fs::perms(0755));
    s_feed->clear();
  }

  static fs::path target() { return s_dir / "installed" / "quorvane"; }

  static updater::UpdaterSettings settings() {
    // The fields are host, public key, running version, platform, target and test CA file, in that
    // order.
    return {s_feed->host(), s_ours.setting, "0.2.0", "linux-x86_64", target(), s_feed->ca_path()};
  }

  static std::string url(const std::string& path) { return "https://" + s_feed->host() + path; }

  static void serve(const std::string& path, std::string body) { s_feed->serve(path, std::move(body)); }

  // A package, signed by `key` over `signed_bytes` with `comment`; answers its signature.
  static std::string signed_by(const KeyPair& key, const std::string& signed_bytes, const std::string& comment,
                               bool legacy = false) {
    // Each call overwrites the same file. That is fine, because the signature is returned as text
    // and does not depend on the file afterwards. The signed bytes need not be those the server
    // hands out, which the refusal cases use.
    write_text(s_dir / "package", signed_bytes);
    return sign(key, s_dir / "package", comment, legacy);
  }

  static void publish_feed(const std::string& version, const std::string& package_url, const std::string& signature) {
    // The JSON library turns a list into an object when each item is a pair that starts with a
    // string, hence the doubled braces around a single platform. With one pair of braces it would
    // become an array.
    nlohmann::json feed = {{"version", version},
                           {"date", "2026-12-01T10:00:00Z"},
                           {"notes", "Sharper previews."},
                           {"platforms", {{"linux-x86_64", {{"url", package_url}, {"signature", signature}}}}}};
    serve("/uploader/latest.json", feed.dump());
  }

  // Only the installed program may be in its folder: no temporary file is left behind.
  static void expect_folder_clean() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(s_dir / "installed")) names.push_back(e.path().filename().string());
    // Comparing the whole list also catches a missing program, and with one expected name the
    // order of the directory listing does not matter.
    EXPECT_EQ(names, std::vector<std::string>{"quorvane"});
  }

  static inline fs::path s_dir;
  static inline KeyPair s_ours, s_theirs;
  static inline std::optional<TestFeedServer> s_feed;
};

}  // namespace

TEST_F(UpdaterHttps, ChecksAndInstallsASignedNewerVersion) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    // Puts the old program back, so the second round can't pass on what the first one installed.
    // The program text also differs by one letter between the rounds.
    SetUp();
    const std::string program = "#!/bin/sh\necho new program " + std::string(legacy ? "l" : "p") + "\n";
    serve("/files/quorvane-0.3.0", program);
    publish_feed("0.3.0", url("/files/quorvane-0.3.0"), signed_by(s_ours, program, "version:0.3.0", legacy));

    const auto offer = updater::check(settings());
    ASSERT_TRUE(offer.has_value()) << offer.error().message;
    ASSERT_TRUE(offer->has_value());
    EXPECT_EQ((*offer)->version, "0.3.0");
    EXPECT_EQ((*offer)->notes, "Sharper previews.");

    // Passes on the offer as check answered it, so feed, download, signature and install are
    // tested as one chain.
    const auto installed = updater::download_and_install(settings(), **offer);
    ASSERT_TRUE(installed.has_value()) << installed.error().message;
    EXPECT_EQ(read_text(target()), program);
    // The mask leaves just the read, write and execute bits for the comparison.
    EXPECT_EQ(fs::status(target()).permissions() & fs::perms::all, fs::perms(0755));
    expect_folder_clean();
  }
}

TEST_F(UpdaterHttps, RefusedUpdatesLeaveTheOldProgramIntact) {
  const std::string program = "#!/bin/sh\necho new program\n";
  struct Case {
    const char* name;
    std::string served;     // bytes the server gives for the package
    std::string signature;
    std::string package_url;
    const char* want;
  };
  const std::string good_url = url("/files/quorvane-0.3.0");
  // The signatures are all made while this table is built, before the first case runs. In the
  // "another version" case key and bytes are right and just the signed version differs, so it
  // reaches the last check before install.
  const Case cases[] = {
      {"signature over other bytes", program, signed_by(s_ours, "#!/bin/sh\necho evil\n", "version:0.3.0"),
       good_url, "does not match"},
      {"signed with another key", program, signed_by(s_theirs, program, "version:0.3.0"), good_url, "another key"},
      {"truncated download", program.substr(0, program.size() / 2), signed_by(s_ours, program, "version:0.3.0"),
       good_url, "does not match"},
      {"signed for another version", program, signed_by(s_ours, program, "version:0.2.5"), good_url,
       "not for version 0.3.0"},
      {"unsigned", program, "", good_url, "malformed"},
      {"package over plain http", program, signed_by(s_ours, program, "version:0.3.0"),
       "http://" + s_feed->host() + "/files/quorvane-0.3.0", "couldn't download"},
      {"package missing", program, signed_by(s_ours, program, "version:0.3.0"), url("/files/absent"),
       "couldn't download"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    serve("/files/quorvane-0.3.0", c.served);
    publish_feed("0.3.0", c.package_url, c.signature);
    const auto offer = updater::check(settings());
    // The offer must succeed even for a bad package, since read_feed does not judge the signature
    // or the URL. The refusal is therefore bound to come from download_and_install.
    ASSERT_TRUE(offer.has_value() && offer->has_value());
    const auto installed = updater::download_and_install(settings(), **offer);
    ASSERT_FALSE(installed.has_value());
    EXPECT_NE(installed.error().message.find(c.want), std::string::npos) << installed.error().message;
    // A refusal must leave the program's bytes untouched, and the folder check below shows that no
    // partial file stays behind.
    EXPECT_EQ(read_text(target()), k_old_program);
    expect_folder_clean();
  }
}

TEST_F(UpdaterHttps, OlderOrSameVersionsAreNeitherOfferedNorInstalled) {
  // The running version is 0.2.0, so these stand for the same version, an older one and a
  // pre-release of the same one.
  for (const char* version : {"0.2.0", "0.1.9", "0.2.0-rc.1"}) {
    SCOPED_TRACE(version);
    SetUp();
    const std::string program = "#!/bin/sh\necho older program\n";
    const std::string signature = signed_by(s_ours, program, std::string("version:") + version);
    serve("/files/old", program);
    publish_feed(version, url("/files/old"), signature);
    const auto offer = updater::check(settings());
    ASSERT_TRUE(offer.has_value()) << offer.error().message;
    EXPECT_FALSE(offer->has_value());

    // Even a correctly signed offer handed in directly is refused.
    const updater::UpdateInfo forged{version, "0.2.0", {}, {}, url("/files/old"), signature};
    const auto installed = updater::download_and_install(settings(), forged);
    ASSERT_FALSE(installed.has_value());
    EXPECT_NE(installed.error().message.find("not newer"), std::string::npos) << installed.error().message;
    EXPECT_EQ(read_text(target()), k_old_program);
  }
}

TEST_F(UpdaterHttps, AServerOutsideTheTrustedCasIsRefused) {
  // The feed is served properly, so a missing document can't be what makes the check fail.
  publish_feed("0.3.0", url("/files/x"), "");
  auto untrusted = settings();
  // Replaces the suite's own CA with a system bundle, which does not know the throwaway CA behind
  // the server's certificate.
  untrusted.test_ca_file = "/etc/ssl/certs/ca-certificates.crt";
  const auto offer = updater::check(untrusted);
  ASSERT_FALSE(offer.has_value());
  EXPECT_NE(offer.error().message.find("couldn't download"), std::string::npos) << offer.error().message;
}

#endif  // QUORVANE_TEST_BUILD
