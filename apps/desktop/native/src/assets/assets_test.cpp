// The asset table built from tests/fixtures/page: lookup, the page origin's
// fallback rules, content types, damaged streams and script hashes.

#include "assets/assets.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "assets/embedded.h"

namespace fs = std::filesystem;
using namespace quorvane_lib::assets;

namespace {

// Expected bytes are read from this source folder at run time, while the table under test was
// generated from it at build time. A fixture edited without rebuilding the table makes the
// comparisons below fail.
const fs::path k_page = fs::path(QUORVANE_SOURCE_DIR) / "apps/desktop/native/src/assets/tests/fixtures/page";

// Binary mode keeps the bytes free of newline translation. A file that cannot be opened gives an
// empty vector rather than an error, so a wrong path looks like an empty file.
std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes one complete brotli stream in a single call, which is the form decode_brotli accepts. On
// input `size` is the room in `out`, on return the bytes written, hence the resize at the end.
std::vector<uint8_t> compress(std::string_view text) {
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A script's source expression for a content-security policy: "'sha256-",
// the standard base64 of its SHA-256, "'".
std::string source_hash(const std::vector<uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_TRUE(EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr));
  // SHA-256 gives 32 bytes, so this reserves 4 * ((32 + 2) / 3) + 1 = 45 characters: 44 of base64
  // and the NUL that EVP_EncodeBlock appends. The call returns 44, and the resize then drops the
  // NUL.
  std::string base64(4 * ((size + 2) / 3) + 1, '\0');
  base64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                                    static_cast<int>(size))));
  return "'sha256-" + base64 + "'";
}

}  // namespace

TEST(Assets, EveryFileOfTheFolderIsEmbeddedExactlyOnceInKeyOrder) {
  std::vector<std::string> want;
  for (const auto& item : fs::recursive_directory_iterator(k_page)) {
    if (item.is_regular_file()) want.push_back("/" + item.path().lexically_relative(k_page).generic_string());
  }
  // Directory iteration has no fixed order. Sorting std::string compares bytes, the same order
  // that find() relies on for its binary search, so one vector comparison catches missing, extra,
  // repeated and misplaced keys.
  std::sort(want.begin(), want.end());

  std::vector<std::string> got;
  for (const Asset& a : all()) got.emplace_back(a.path);
  EXPECT_EQ(got, want);  // files only, no folder entries, sorted

  for (const std::string& key : want) {
    SCOPED_TRACE(key);
    const auto bytes = get(key);
    ASSERT_TRUE(bytes.has_value());
    // The leading "/" must go: joining a path with a rooted right-hand side would discard k_page
    // on POSIX systems.
    EXPECT_EQ(*bytes, read_bytes(k_page / key.substr(1)));
  }
}

TEST(Assets, GetIsAnExactCaseSensitiveLookup) {
  // get() does no normalizing, so a near miss stays a miss: wrong case, no leading "/", a folder,
  // a key cut short or a trailing "/". Several of these would find a file through serve(), whose
  // fallback rules are kept out of get().
  for (const char* absent : {"/ABOUT.html", "/Index.html", "/samples/Veil.jpg", "index.html", "/samples",
                             "/samples/", "/assets/app-Xy12", "", "/samples/veil.jpg/"}) {
    SCOPED_TRACE(absent);
    EXPECT_FALSE(get(absent).has_value());
  }
  // An empty file still has a brotli stream of at least one byte, which decodes to a present value
  // of length zero. That differs from a stream of no bytes, which decodes to nothing.
  const auto empty = get("/assets/empty.txt");
  ASSERT_TRUE(empty.has_value()) << "an empty file is present, not absent";
  EXPECT_TRUE(empty->empty());
}

TEST(Assets, ServeAppliesTheFallbackRules) {
  struct Case {
    const char* request;
    const char* served;
    const char* type;
  };
  // "/docs/" loses its slash, misses "/docs" and "/docs.html", then hits "/docs/index.html". A
  // script name from another build falls through to "/index.html" and is typed as HTML, because
  // the type follows the served key and not the request.
  const Case cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/index.html", "/index.html", "text/html; charset=utf-8"},
      {"/about", "/about.html", "text/html; charset=utf-8"},
      {"/about/", "/about.html", "text/html; charset=utf-8"},
      {"/docs", "/docs/index.html", "text/html; charset=utf-8"},
      {"/docs/", "/docs/index.html", "text/html; charset=utf-8"},
      {"/x/", "/index.html", "text/html; charset=utf-8"},
      {"/made/up/page", "/index.html", "text/html; charset=utf-8"},
      {"/assets/app-OTHERBUILD.js", "/index.html", "text/html; charset=utf-8"},
      {"/ABOUT", "/index.html", "text/html; charset=utf-8"},
      {"/Samples/veil.jpg", "/index.html", "text/html; charset=utf-8"},
      {"/assets/app-Xy12.js", "/assets/app-Xy12.js", "text/javascript; charset=utf-8"},
      {"/assets/chunk.mjs", "/assets/chunk.mjs", "text/javascript; charset=utf-8"},
      {"/assets/app-Xy12.css", "/assets/app-Xy12.css", "text/css; charset=utf-8"},
      {"/data.json", "/data.json", "application/json; charset=utf-8"},
      {"/notes with space.txt", "/notes with space.txt", "text/plain; charset=utf-8"},
      {"/samples/veil.jpg", "/samples/veil.jpg", "image/jpeg"},
      {"about", "/about.html", "text/html; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const auto served = serve(c.request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->path, c.served);
    EXPECT_EQ(served->content_type, c.type);
    EXPECT_EQ(served->bytes, read_bytes(k_page / std::string(c.served).substr(1)));
  }
}

TEST(Assets, SampleJpegIsServedByteForByte) {
  const auto served = serve("/samples/veil.jpg");
  ASSERT_TRUE(served.has_value());
  const auto want = read_bytes(k_page / "samples/veil.jpg");
  // Without a size check, a missing fixture would read as empty and the comparison would say
  // little.
  ASSERT_GT(want.size(), 100u);
  EXPECT_EQ(served->bytes, want);
  // 0xFF 0xD8 is the marker that starts every JPEG, so this checks the content independently of
  // the fixture comparison.
  EXPECT_EQ(served->bytes[0], 0xFF);
  EXPECT_EQ(served->bytes[1], 0xD8);
}

TEST(Assets, ContentTypeFollowsTheExtension) {
  struct Case {
    const char* path;
    const char* want;
  };
  // The extension is lower-cased before lookup, so ".JPEG" matches "jpeg". Only the part after the
  // last "/" is searched for a dot, which leaves "/dir.js/noext" without an extension, and "/a."
  // has an empty one that matches no entry.
  const Case cases[] = {
      {"/a.html", "text/html; charset=utf-8"},
      {"/a.js", "text/javascript; charset=utf-8"},
      {"/a.mjs", "text/javascript; charset=utf-8"},
      {"/a.css", "text/css; charset=utf-8"},
      {"/a.json", "application/json; charset=utf-8"},
      {"/a.txt", "text/plain; charset=utf-8"},
      {"/a.png", "image/png"},
      {"/a.jpg", "image/jpeg"},
      {"/a.JPEG", "image/jpeg"},
      {"/a.svg", "image/svg+xml"},
      {"/manrope.woff2", "font/woff2"},
      {"/favicon.ico", "image/x-icon"},
      {"/a.webp", "image/webp"},
      {"/a.wasm", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
      {"/dir.js/noext", "application/octet-stream"},
      {"/a.", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(content_type_for(c.path), c.want);
  }
}

TEST(Assets, DamagedStreamsDecodeToNothing) {
  const std::string text(5000, 'q');
  const auto good = compress(text + "tail");
  // The intact stream must decode first, to 5000 + 4 = 5004 bytes; otherwise the failures below
  // could come from the helper and not from the damage.
  ASSERT_TRUE(decode_brotli(good).has_value());
  EXPECT_EQ(decode_brotli(good)->size(), text.size() + 4);

  auto truncated = good;
  truncated.resize(good.size() / 2);
  auto trailing = good;
  // The decoder reports success at the end of the real stream, but one input byte is left over,
  // and decode_brotli rejects that.
  trailing.push_back(0x00);
  const std::vector<uint8_t> garbage{'n', 'o', 't', ' ', 'b', 'r', 'o', 't', 'l', 'i'};
  const std::vector<uint8_t> nothing;

  struct Case {
    const char* name;
    const std::vector<uint8_t>* stream;
  };
  for (const Case& c : {Case{"truncated", &truncated}, Case{"bytes after the end", &trailing},
                        Case{"garbage", &garbage}, Case{"no bytes", &nothing}}) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decode_brotli(*c.stream).has_value());
  }
}

TEST(Assets, ScriptHashesCoverEveryScriptForAnyDocument) {
  // The order is that of the keys: "/assets/app-Xy12.js" sorts before "/assets/chunk.mjs".
  // Changing either fixture script means updating its hash here.
  const std::vector<std::string_view> want{
      "'sha256-qrC6+5R9OwXUkj3hUmoIqlAgBUFlSdw9fs1D+O4wsKM='",  // /assets/app-Xy12.js
      "'sha256-ZCj0OLmtpvkwd8IgUjEEccjXFW9TvQDZ21oOj2koucI='",  // /assets/chunk.mjs
  };
  EXPECT_EQ(script_hashes("/index.html"), want);
  EXPECT_EQ(script_hashes("/docs/index.html"), want);
  // Each is the hash of its script's bytes as the folder holds them.
  const char* scripts[] = {"assets/app-Xy12.js", "assets/chunk.mjs"};
  // Recomputing from the files ties the literals to the fixtures. `scripts` must keep the order of
  // `want`, since the two are paired by index.
  for (size_t i = 0; i < std::size(scripts); ++i) {
    SCOPED_TRACE(scripts[i]);
    EXPECT_EQ(want[i], source_hash(read_bytes(k_page / scripts[i])));
  }
}
