#pragma once
// Test helpers: minisign key pairs and signatures made with the minisign tool,
// in a temporary folder that the caller owns.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace quorvane::platform::test {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

struct KeyPair {
  std::filesystem::path secret;
  std::filesystem::path public_file;
  std::string setting;  // the build setting form: base64 of the public key file
};

/// A password-less key pair `<dir>/<name>.key` and `.pub`.
inline KeyPair make_key_pair(const std::filesystem::path& dir, const std::string& name) {
  KeyPair kp{dir / (name + ".key"), dir / (name + ".pub"), {}};
  EXPECT_EQ(run("minisign -G -W -f -p '" + kp.public_file.string() + "' -s '" + kp.secret.string() + "'"), 0);
  kp.setting = base64(read_text(kp.public_file));
  return kp;
}

/// Signs `file` and answers the signature file's text.
inline std::string sign(const KeyPair& kp, const std::filesystem::path& file, const std::string& trusted_comment,
                        bool legacy = false) {
  const auto sig = std::filesystem::path(file.string() + ".minisig");
  std::filesystem::remove(sig);
  EXPECT_EQ(run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + kp.secret.string() + "' -m '" +
                file.string() + "' -x '" + sig.string() + "' -t '" + trusted_comment + "'"),
            0);
  return read_text(sig);
}

}  // namespace quorvane::platform::test
