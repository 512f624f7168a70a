// Build tool: packs a page build's output folder into a C++ source file.
//
//   quorvane_embed_assets <page dir> <out.cpp>
//
// Every regular file becomes one brotli stream keyed by its rooted path
// ("/assets/index-….js"), in byte order of the keys so that the run-time side
// can binary-search them. Each script (.js, .mjs) also contributes a
// content-security-policy hash of its bytes.
//
// The build runs the tool on every build, since the page build may rewrite its
// folder in the same build. The output's first line records a digest of every
// key and file; when it matches, the tool stops before compressing, and the
// output is rewritten only when its text changes, so nothing recompiles.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "quorvane_cull_engine/ascii.h"

namespace fs = std::filesystem;

namespace {

constexpr int k_quality = 11;
constexpr int k_window_bits = 22;
constexpr size_t k_bytes_per_line = 96;

struct Entry {
  std::string key;  // rooted, "/" separated
  fs::path file;
  std::vector<uint8_t> raw;
  std::vector<uint8_t> brotli;
};

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> compress(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
  size_t size = out.size();
  if (!BrotliEncoderCompress(k_quality, k_window_bits, BROTLI_MODE_GENERIC, raw.size(), raw.data(),
                             &size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// "'sha256-" + standard base64 of the digest + "'": a script-src source expression.
std::string script_hash(const std::vector<uint8_t>& raw) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(raw.data(), raw.size(), digest);
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<size_t>(n)) + "'";
}

bool is_script(const std::string& key) {
  const auto dot = key.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = quorvane::ascii::to_lower(std::string_view(key).substr(dot + 1));
  return ext == "js" || ext == "mjs";
}

// A C++ string literal body for arbitrary bytes. Octal escapes always take
// three digits, so a following digit is never swallowed into the escape.
void write_literal(std::ostream& out, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) {
    out << "    \"\"";
    return;
  }
  static const char* const k_digits = "01234567";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % k_bytes_per_line == 0) out << (i ? "\"\n    \"" : "    \"");
    const uint8_t c = bytes[i];
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
    } else {
      out << '\\' << k_digits[(c >> 6) & 7] << k_digits[(c >> 3) & 7] << k_digits[c & 7];
    }
  }
  out << '"';
}

std::string escape_c(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

void write_if_changed(const fs::path& path, const std::string& text) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    std::ifstream in(path, std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (old == text) return;
  }
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

// SHA-256 over every key and file, in key order: the first line of the output.
std::string digest_line(const std::vector<Entry>& entries) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  for (const Entry& e : entries) {
    const std::string head = e.key + '\0' + std::to_string(e.raw.size()) + '\0';
    EVP_DigestUpdate(ctx.get(), head.data(), head.size());
    EVP_DigestUpdate(ctx.get(), e.raw.data(), e.raw.size());
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  static const char* const k_hex = "0123456789abcdef";
  std::string line = "// page digest ";
  for (unsigned int i = 0; i < size; ++i) {
    line += k_hex[digest[i] >> 4];
    line += k_hex[digest[i] & 15];
  }
  return line + "\n";
}

std::string first_line(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line)) return {};
  return line + "\n";
}

std::string generate(const std::string& digest, const std::vector<Entry>& entries) {
  std::ostringstream out;
  out << digest << "// Generated by quorvane_embed_assets from the page build. Do not edit.\n"
         "#include \"assets/embedded.h\"\n\n"
         "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n\n"
         "namespace quorvane_lib::assets {\nnamespace {\n\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    out << "// " << entries[i].key << " (" << entries[i].raw.size() << " bytes)\n";
    out << "constexpr uint8_t k_data_" << i << "[] =\n";
    write_literal(out, entries[i].brotli);
    out << ";\n\n";
  }
  out << "constexpr Asset k_table[] = {\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    out << "    {\"" << escape_c(entries[i].key) << "\", {k_data_" << i << ", " << entries[i].brotli.size()
        << "}},\n";
  }
  if (entries.empty()) out << "    {\"\", {}},\n";
  out << "};\n\nconstexpr std::string_view k_script_hashes[] = {\n";
  size_t scripts = 0;
  for (const Entry& e : entries) {
    if (!is_script(e.key)) continue;
    out << "    \"" << script_hash(e.raw) << "\",  // " << e.key << "\n";
    ++scripts;
  }
  if (scripts == 0) out << "    \"\",\n";
  out << "};\n\n}  // namespace\n\n"
         "std::span<const Asset> embedded_table() { return std::span(k_table, "
      << entries.size()
      << "); }\n\n"
         "std::span<const std::string_view> embedded_script_hashes() {\n"
         "  return std::span(k_script_hashes, "
      << scripts << ");\n}\n\n}  // namespace quorvane_lib::assets\n";
  return out.str();
}

int run(const fs::path& dir, const fs::path& out_cpp) {
  if (!fs::is_directory(dir)) {
    std::fprintf(stderr, "embed_assets: no page build at %s\n", dir.string().c_str());
    return 1;
  }
  std::vector<Entry> entries;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    if (item.is_regular_file()) {
      entries.push_back(Entry{"/" + item.path().lexically_relative(dir).generic_string(), item.path(), {}, {}});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

  for (Entry& e : entries) e.raw = read_file(e.file);
  const std::string digest = digest_line(entries);
  if (first_line(out_cpp) == digest) return 0;

  // Quality 11 is slow on the sample photos; files are independent, so spread them.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&] {
    for (size_t i; (i = next++) < entries.size();) {
      try {
        entries[i].brotli = compress(entries[i].raw);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "embed_assets: %s: %s\n", entries[i].key.c_str(), e.what());
        failed = true;
      }
    }
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  if (failed) return 1;

  write_if_changed(out_cpp, generate(digest, entries));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <page dir> <out.cpp>\n", argv[0]);
    return 2;
  }
  try {
    return run(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "embed_assets: %s\n", e.what());
    return 1;
  }
}
