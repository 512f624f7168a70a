/*
 * Sends one photo file to the service in numbered parts. An `UploadFile` owns the descriptor and
 * the stamp taken at opening, and the parts are read through that descriptor, not through the
 * path. The create answer gives the key, upload id and token that the later sign and complete
 * requests repeat, and may give ready URLs for the first parts. Each part's ETag is collected as
 * it is sent, and the stamp is compared once more before completion is asked for. The first
 * failure ends the upload and travels up as a result.
 */
#include "lib/upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "lib/encoding.h"
#include "quorvane_cull_engine/ascii.h"

namespace quorvane_lib {
namespace {

using quorvane::fail;
using quorvane::Result;
using nlohmann::json;

// Reads `errno` as it stands, so it must be called before anything else that could change it.
std::string errno_text() { return std::generic_category().message(errno); }

constexpr const char* kChangedWhileSent = "the file changed while it was being sent";

// Reads exactly `length` bytes at `offset`, or says why not.
Result<void> read_at(int fd, char* out, size_t length, uint64_t offset) {
  size_t done = 0;
  // A read may return fewer bytes than asked, so the rest is asked for again from where it
  // stopped. A length of 0, the single part of an empty file, succeeds without reading. `pread`
  // takes its own offset and leaves the descriptor's position alone.
  while (done < length) {
    const ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      // Interrupted by a signal before any byte was read: the same range is tried again.
      if (errno == EINTR) continue;
      return fail(errno_text());
    }
    if (n == 0) return fail(kChangedWhileSent);  // made shorter
    done += static_cast<size_t>(n);
  }
  return {};
}

// A missing member, a null, a number and an answer that is not an object all give nothing, so
// callers report them with one text, such as "no key".
std::optional<std::string> string_member(const json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Through the cast, byte 0xE9 compares as 233 whether or not `char` is signed, and is refused as
// above 0x7E. An empty value passes.
bool is_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7E);
  });
}

// One request whose answer must not carry an error status.
Result<http::Response> exchange(http::Client& client, http::Request request) {
  auto response = client.send(request);
  if (!response) return tl::unexpected(response.error());
  if (http::is_error_status(response->status)) return fail(http::status_error(*response, request.url));
  return response;
}

Result<json> exchange_json(http::Client& client, http::Request request) {
  // Copied first, because the request is moved away below and the decoding error still needs its
  // URL.
  const std::string url = request.url;
  auto response = exchange(client, std::move(request));
  if (!response) return tl::unexpected(response.error());
  return http::json_body(*response, url);
}

}  // namespace

std::string_view mime_for(std::string_view name) {
  const size_t dot = name.rfind('.');
  // "a.HEIC" gives "heic", while "a.jpg.part" gives "part" and falls through to the general type.
  const std::string ext = quorvane::ascii::to_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "tif" || ext == "tiff") return "image/tiff";
  if (ext == "webp") return "image/webp";
  if (ext == "heic") return "image/heic";
  if (ext == "heif") return "image/heif";
  return "application/octet-stream";
}

Result<UploadFile> UploadFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return quorvane::fail_system(errno);
  // Owned from here on, so each return below closes the descriptor. `errno` is read into the
  // result before that close can change it.
  UploadFile file(fd, {});
  struct stat info {};
  if (::fstat(fd, &info) != 0) return quorvane::fail_system(errno);
  // A folder can be opened read-only without an error, so it has to be turned away here.
  if (S_ISDIR(info.st_mode)) return quorvane::fail_system(EISDIR);
  file.m_stamp = stamp_of(info);
  return file;
}

// The source is left with -1, which its destructor does not close: one descriptor never has two
// owners.
UploadFile::UploadFile(UploadFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_stamp(other.m_stamp) {}

UploadFile& UploadFile::operator=(UploadFile&& other) noexcept {
  // Without this check, a move onto itself would close the descriptor and then keep its number.
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_stamp = other.m_stamp;
  }
  return *this;
}

UploadFile::~UploadFile() {
  if (m_fd >= 0) ::close(m_fd);
}

namespace {

Result<void> send_file(const UploadFile& file, const std::filesystem::path& path, const Config& config,
                       const http::Timeouts& timeouts) {
  const std::string last = path.filename().native();
  // The content type below follows this name too, so a name replaced here is sent as image/jpeg
  // whatever its real extension.
  const std::string name = encoding::is_utf8(last) ? last : "photo.jpg";
  const auto size = static_cast<uint64_t>(file.stamp().size);
  // Rounds up: 8,388,608 bytes make 1 part and 8,388,609 make 2. An empty file would make 0, and
  // is raised to one empty part.
  const uint64_t part_count = std::max<uint64_t>(1, (size + kPartSize - 1) / kPartSize);

  auto client = http::Client::make(timeouts);
  if (!client) return tl::unexpected(client.error());

  // Only this request carries the device key; sign and complete put the token from its answer in
  // their bodies instead.
  auto created = exchange_json(*client, {"POST", config.server + "/api/ingest/uploads/create", config.key,
                                         http::dump(json{{"name", name},
                                                         {"partSize", kPartSize},
                                                         {"size", size},
                                                         {"type", std::string(mime_for(name))}}),
                                         {}});
  if (!created) return tl::unexpected(created.error());
  const auto key = string_member(*created, "key");
  if (!key) return fail("no key");
  const auto upload_id = string_member(*created, "uploadId");
  if (!upload_id) return fail("no uploadId");
  const auto token = string_member(*created, "token");
  if (!token) return fail("no token");
  const size_t slash = key->find('/');
  if (slash == std::string::npos) return fail("bad key");
  // Takes the key's second segment: in "uploads/g1/a.jpg" the slashes are at 7 and 10, so 2
  // characters from 8, "g1". Without a second slash the count is huge and `substr` stops at the
  // end; "uploads/" gives an empty gallery.
  const std::string gallery = key->substr(slash + 1, key->find('/', slash + 1) - slash - 1);
  const std::string gallery_base = config.server + "/api/galleries/" + gallery + "/uploads/";

  std::vector<std::string> part_urls;
  if (created->is_object() && created->contains("partUrls") && (*created)["partUrls"].is_array()) {
    for (const auto& entry : (*created)["partUrls"]) {
      // Entries that are not strings are dropped and later ones move up, so [5, "u"] serves "u" as
      // part 1.
      if (entry.is_string()) part_urls.push_back(entry.get<std::string>());
    }
  }

  // One buffer for every part: the file is never held whole.
  std::vector<char> buffer(static_cast<size_t>(std::min(size, kPartSize)));
  json parts = json::array();
  for (uint64_t i = 0; i < part_count; ++i) {
    const uint64_t offset = i * kPartSize;
    // The last part may be shorter: with 8,388,609 bytes, part 2 starts at 8,388,608 and is 1 byte
    // long.
    const auto length = static_cast<size_t>(std::min(kPartSize, size - offset));
    if (auto read = read_at(file.fd(), buffer.data(), length, offset); !read) return read;

    std::string url;
    if (i < part_urls.size()) {
      url = part_urls[i];
    } else {
      auto signed_part = exchange_json(*client, {"POST", gallery_base + "sign", std::nullopt,
                                                 http::dump(json{{"key", *key},
                                                                 {"partNumber", i + 1},
                                                                 {"token", *token},
                                                                 {"uploadId", *upload_id}}),
                                                 {}});
      if (!signed_part) return tl::unexpected(signed_part.error());
      auto signed_url = string_member(*signed_part, "url");
      if (!signed_url) return fail("no url");
      url = std::move(*signed_url);
    }

    // The body points into the shared buffer, so this request has to be over before the next part
    // is read.
    auto put = exchange(*client, {"PUT", url, std::nullopt, std::nullopt, std::span<const char>(buffer.data(), length)});
    if (!put) return tl::unexpected(put.error());
    std::string etag = put->header("etag").value_or("");
    // A missing ETag and an unprintable one are both passed on as empty, leaving the service to
    // accept or refuse them at completion.
    if (!is_header_text(etag)) etag.clear();
    parts.push_back({{"ETag", etag}, {"PartNumber", i + 1}});
  }

  // Written to since it was opened (truncated and written again, saved over
  // in place): what was read may be cut or mixed, so it is not completed.
  struct stat now {};
  if (::fstat(file.fd(), &now) != 0) return fail(errno_text());
  if (!(stamp_of(now) == file.stamp())) return fail(kChangedWhileSent);

  // Only the status of this answer counts; its body is not looked at.
  auto completed = exchange(*client, {"POST", gallery_base + "complete", std::nullopt,
                                      http::dump(json{{"key", *key},
                                                      {"parts", std::move(parts)},
                                                      {"token", *token},
                                                      {"uploadId", *upload_id}}),
                                      {}});
  if (!completed) return tl::unexpected(completed.error());
  return {};
}

}  // namespace

Result<void> upload_file(const std::filesystem::path& path, const Config& config, const http::Timeouts& timeouts) {
  // Held until the upload returns, then closed. A file that cannot be opened fails here, before
  // any request.
  auto file = UploadFile::open(path);
  if (!file) return tl::unexpected(file.error());
  return upload_file(*file, path, config, timeouts);
}

Result<void> upload_file(const UploadFile& file, const std::filesystem::path& path, const Config& config,
                         const http::Timeouts& timeouts) {
  try {
    return send_file(file, path, config, timeouts);
  } catch (...) {
    // Only running out of memory gets here; the caller still gets one text.
    return fail("background task failed");
  }
}

}  // namespace quorvane_lib
