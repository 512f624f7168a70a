// Signatures made by the minisign tool itself, checked by our verifier.

#include "platform/common/minisign.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/common/updater_test_keys.h"

namespace fs = std::filesystem;
namespace minisign = quorvane::platform::minisign;
using namespace quorvane::platform::test;

namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Replaces line `index` of a signature file.
std::string with_line(const std::string& text, size_t index, const std::string& line) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl - start));
    // On a last line without a newline, nl is npos and substr stops at the end of the text. The
    // loop must end before the next step, because npos + 1 wraps to 0 and would start over from
    // the first line.
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // The index counts from zero, and at() throws when the text has too few lines, so a wrong index
  // stops the test instead of leaving the text unchanged.
  lines.at(index) = line;
  std::string out;
  // Each line gets its newline back, so a text that lacked the final one gains it.
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Steps over `index` newlines and answers the text up to the next one, or to the end if there is
// none. In a signature file index 1 is the signature, 2 the trusted comment and 3 the global
// signature. The text must hold at least `index` newlines, since a failed find would send start
// back to 0.
std::string line_of(const std::string& text, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// Key pairs and signatures are made once for the suite and shared. The tests build altered copies
// and leave the shared strings as they are, so their order does not matter.
class Minisign : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps test processes that run side by side out of each other's
    // folder.
    s_dir = fs::temp_directory_path() / ("quorvane-minisign-" + std::to_string(::getpid()));
    fs::create_directories(s_dir);
    s_ours = make_key_pair(s_dir, "ours");
    s_theirs = make_key_pair(s_dir, "theirs");
    // sign() works on a file, so the package must be on disk before the three signatures are made.
    write_text(s_dir / "package", k_package);
    s_prehashed = sign(s_ours, s_dir / "package", "version:0.3.0 linux-x86_64");
    // The final true asks for the legacy "Ed" form; without it sign() gives the prehashed "ED"
    // form.
    s_legacy = sign(s_ours, s_dir / "package", "version:0.3.0 linux-x86_64", true);
    s_foreign = sign(s_theirs, s_dir / "package", "version:0.3.0 linux-x86_64");
  }
  static void TearDownTestSuite() { fs::remove_all(s_dir); }

  // Dereferences the result unchecked, so it relies on the setting being parseable, which
  // PublicKeySettingForms asserts.
  static minisign::PublicKey ours() { return *minisign::parse_public_key(s_ours.setting); }

  static constexpr std::string_view k_package = "#!/bin/sh\necho new program\n";
  static inline fs::path s_dir;
  static inline KeyPair s_ours, s_theirs;
  static inline std::string s_prehashed, s_legacy, s_foreign;
};

}  // namespace

TEST_F(Minisign, BothSignatureFormsVerifyAndAnswerTheTrustedComment) {
  // If both forms came out equal, the loop below would test one form twice without anyone
  // noticing.
  ASSERT_NE(s_prehashed, s_legacy);
  for (const std::string* sig : {&s_prehashed, &s_legacy}) {
    const auto comment = minisign::verify(ours(), *sig, bytes(k_package));
    ASSERT_TRUE(comment.has_value()) << comment.error().message;
    EXPECT_EQ(*comment, "version:0.3.0 linux-x86_64");
  }
}

TEST_F(Minisign, RefusesEveryAlteredOrForeignSignature) {
  std::string altered_package(k_package);
  // The last byte is a newline, so this changes the content and keeps the length. The truncated
  // copy below covers a changed length, 24 bytes instead of 27.
  altered_package.back() = '!';
  std::string truncated_package(k_package.substr(0, k_package.size() - 3));

  // A signature whose algorithm tag says neither "Ed" nor "ED".
  auto raw = *minisign::decode_base64(line_of(s_prehashed, 1));
  // The decoded line starts with the two tag bytes, so "ED" becomes "EX" while key id and
  // signature stay intact.
  raw[1] = 'X';
  const std::string unknown_algorithm = with_line(s_prehashed, 1, base64(std::string(raw.begin(), raw.end())));
  // Another key's signature under our key id: the key id matches, the maths does not.
  auto foreign = *minisign::decode_base64(line_of(s_foreign, 1));
  const auto own = *minisign::decode_base64(line_of(s_prehashed, 1));
  // The key id is the eight bytes after the two-byte tag, at offsets 2 to 9. The signature bytes
  // from offset 10 on remain the other key's.
  std::copy_n(own.begin() + 2, 8, foreign.begin() + 2);
  const std::string foreign_under_our_id = with_line(s_foreign, 1, base64(std::string(foreign.begin(), foreign.end())));

  struct Case {
    const char* name;
    std::string signature;
    std::string message;
    const char* want;
  };
  // Each want is a fragment of the error message, so a case passes when it is refused for the
  // intended reason. In the swapped case both files carry the same trusted comment, so the refusal
  // shows that the global signature covers the signature as well as the comment.
  const Case cases[] = {
      {"altered package, prehashed", s_prehashed, altered_package, "does not match"},
      {"altered package, legacy", s_legacy, altered_package, "does not match"},
      {"truncated package", s_prehashed, truncated_package, "does not match"},
      {"other key", s_foreign, std::string(k_package), "another key"},
      {"other key under our id", foreign_under_our_id, std::string(k_package), "not signed"},
      {"trusted comment edited", with_line(s_prehashed, 2, "trusted comment: version:9.9.9 linux-x86_64"),
       std::string(k_package), "trusted comment is not signed"},
      {"global signature swapped", with_line(s_prehashed, 3, line_of(s_legacy, 3)), std::string(k_package),
       "trusted comment is not signed"},
      {"unknown algorithm", unknown_algorithm, std::string(k_package), "unknown algorithm"},
      {"no trusted comment", s_prehashed.substr(0, s_prehashed.find("trusted comment:")), std::string(k_package),
       "malformed"},
      {"garbage signature line", with_line(s_prehashed, 1, "not base64!"), std::string(k_package), "malformed"},
      {"empty", "", std::string(k_package), "malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = minisign::verify(ours(), c.signature, bytes(c.message));
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().message.find(c.want), std::string::npos) << got.error().message;
  }
}

TEST_F(Minisign, PublicKeySettingForms) {
  const std::string file = read_text(s_ours.public_file);
  const std::string key_line = line_of(file, 1);
  const auto from_setting = minisign::parse_public_key(s_ours.setting);
  const auto from_line = minisign::parse_public_key(key_line);
  ASSERT_TRUE(from_setting && from_line);
  EXPECT_EQ(from_setting->key, from_line->key);
  EXPECT_EQ(from_setting->key_id, from_line->key_id);
  // Base64 writes four characters for each started group of three bytes, so 152 characters stand
  // for a key file of 112 to 114 bytes.
  EXPECT_EQ(s_ours.setting.size(), 152u);

  // The last entry drops one whole group of four characters. What remains is still valid base64
  // but decodes to three bytes too few, so the length has to be checked as well as the alphabet.
  for (const std::string& bad : {std::string(), std::string("not a key"), base64("untrusted comment: x\n"),
                                 base64(read_text(s_ours.secret)), key_line.substr(4)}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(minisign::parse_public_key(bad).has_value());
  }
}

// The accepted inputs cover one, zero and two padding characters. The refused ones include
// missing, misplaced and excess padding, whitespace at either end and a character outside the
// alphabet.
TEST(Base64, DecodesStrictly) {
  EXPECT_EQ(minisign::decode_base64("aGk="), (std::vector<uint8_t>{'h', 'i'}));
  EXPECT_EQ(minisign::decode_base64("aGkh"), (std::vector<uint8_t>{'h', 'i', '!'}));
  EXPECT_EQ(minisign::decode_base64("aA=="), (std::vector<uint8_t>{'h'}));
  for (const char* bad : {"", "aGk", "aG=k", "aGk=\n", " aGk=", "a===", "aGk*"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(minisign::decode_base64(bad).has_value());
  }
}
