/*
 * Checks minisign signatures with OpenSSL. parse_public_key turns the configured text into a key
 * id and an Ed25519 key, and verify uses them on a four-line signature text and the message it
 * covers. Two signatures have to hold: one over the message or its BLAKE2b-512 digest, and one
 * over the first signature plus the trusted comment. The comment is returned only after both have
 * passed.
 */
#include "platform/common/minisign.h"

#include <algorithm>
#include <memory>

#include <openssl/evp.h>

namespace quorvane::platform::minisign {

namespace {

constexpr size_t k_signature_bytes = 64;
// The trailing space belongs to the prefix, so the comment that gets verified and returned starts
// right after it.
constexpr std::string_view k_trusted_prefix = "trusted comment: ";
constexpr std::string_view k_untrusted_prefix = "untrusted comment:";

// Deleters for unique_ptr, so that the OpenSSL objects are released on every return path.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The results are views into `text`, which must outlive them. CRLF and LF both end a line, blank
// lines are kept because callers go by position, and a final newline adds no extra line.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool ed25519_verify(const PublicKey& key, std::span<const uint8_t> signature, std::span<const uint8_t> message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // The digest argument is null because Ed25519 does its own hashing and OpenSSL accepts no
  // separate digest for it.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means a valid signature; OpenSSL reports a mismatch or an error with other values, some
  // of them negative, so a plain truth test would be wrong.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::optional<std::vector<uint8_t>> blake2b_512(std::span<const uint8_t> message) {
  // Sized for the largest digest OpenSSL produces, then cut to the length actually written, 64
  // bytes here.
  std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(message.data(), message.size(), digest.data(), &size, EVP_blake2b512(), nullptr) != 1) {
    return std::nullopt;
  }
  digest.resize(size);
  return digest;
}

}  // namespace

// Strict form: no blanks or line breaks, full padding required, and empty text is refused.
std::optional<std::vector<uint8_t>> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  const bool alphabet = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
  });
  // "=" is allowed only as the last one or two characters; one further forward is caught by the
  // search in the part before the padding.
  const size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  if (!alphabet || text.substr(0, text.size() - pad).find('=') != std::string_view::npos) return std::nullopt;
  std::vector<uint8_t> out(text.size() / 4 * 3);
  // EVP_DecodeBlock counts padding as zero bytes, so n is always a multiple of three. "TQ=="
  // yields 3 bytes, and removing the 2 padding bytes leaves the single byte "M".
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0 || static_cast<size_t>(n) != out.size()) return std::nullopt;
  out.resize(out.size() - pad);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view setting) {
  if (setting.empty()) return fail("no update key is configured");
  auto raw = decode_base64(setting);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. Any other decoded
  // length is taken as the text of a key file, whose second line holds the key.
  if (raw && raw->size() != 42) {
    // The setting's usual form: the key file's two lines, base64 encoded once more.
    const std::string text(raw->begin(), raw->end());
    const auto l = lines(text);
    if (l.size() < 2 || !l[0].starts_with(k_untrusted_prefix)) return fail("the update key is malformed");
    // `text` is a copy, so the views in `l` stay valid while `raw` is overwritten.
    raw = decode_base64(l[1]);
  }
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return fail("the update key is malformed");
  PublicKey key;
  std::copy_n(raw->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(raw->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

// Format, algorithm and key id are checked before any cryptography, so each kind of failure has
// its own message.
Result<std::string> verify(const PublicKey& key, std::string_view signature_text, std::span<const uint8_t> message) {
  const auto l = lines(signature_text);
  if (l.size() < 4 || !l[0].starts_with(k_untrusted_prefix) || !l[2].starts_with(k_trusted_prefix)) {
    return fail("the update's signature is malformed");
  }
  const auto sig = decode_base64(l[1]);
  const auto global = decode_base64(l[3]);
  // The first blob is 74 bytes, with algorithm and key id ahead of the signature; the second is a
  // bare 64-byte signature.
  if (!sig || sig->size() != 2 + 8 + k_signature_bytes || !global || global->size() != k_signature_bytes) {
    return fail("the update's signature is malformed");
  }
  // "ED" signs the BLAKE2b-512 digest of the message and "Ed" signs the message itself. The two
  // differ only in the case of the second letter.
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return fail("the update's signature uses an unknown algorithm");
  // The id only tells which key was meant and gives a clearer error; proof comes from the
  // signature checks below.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    return fail("the update is signed with another key");
  }
  const std::span<const uint8_t> signature(sig->data() + 10, k_signature_bytes);

  // The trusted comment is bound to this signature: its own signature covers both.
  const std::string_view comment = l[2].substr(k_trusted_prefix.size());
  // Rebuilds the exact bytes the second signature covers: the 64 raw signature bytes followed by
  // the comment without its prefix or line ending.
  std::vector<uint8_t> signed_comment(signature.begin(), signature.end());
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (!ed25519_verify(key, *global, signed_comment)) return fail("the update's trusted comment is not signed");

  if (prehashed) {
    const auto digest = blake2b_512(message);
    if (!digest) return fail("BLAKE2b-512 is unavailable");
    if (!ed25519_verify(key, signature, *digest)) return fail("the update's signature does not match");
  } else if (!ed25519_verify(key, signature, message)) {
    return fail("the update's signature does not match");
  }
  // Copied because `comment` is a view into the caller's signature text.
  return std::string(comment);
}

}  // namespace quorvane::platform::minisign
