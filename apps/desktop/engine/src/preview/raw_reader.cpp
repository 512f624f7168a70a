#include "raw_reader.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>

#include <exiv2/exiv2.hpp>

namespace quorvane_cull_engine::preview::raw {
namespace {

// Process-wide set-up of the reader, once: no log output, the XMP parser
// initialised before threads use it, and BMFF parsing on so that CR3 opens.
void init_reader() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler(nullptr);
    Exiv2::XmpParser::initialize();
    Exiv2::enableBMFF(true);
  });
}

// The container formats that hold camera RAW data. Exiv2 also opens JPEG,
// PNG and the like; a file of such a type under a RAW name is no RAW file.
bool is_raw_type(int type) {
  switch (type) {
    case Exiv2::ImageType::tiff:  // also DNG, NEF, NRW, ARW, PEF, SRW
    case Exiv2::ImageType::cr2:
    case Exiv2::ImageType::crw:
    case Exiv2::ImageType::mrw:
    case Exiv2::ImageType::raf:
    case Exiv2::ImageType::orf:
    case Exiv2::ImageType::rw2:
    case Exiv2::ImageType::bmff:  // CR3
      return true;
    default:
      return false;
  }
}

// The first of `keys` present, as text.
std::optional<std::string> find_text(const Exiv2::ExifData& exif,
                                     std::initializer_list<std::pair<uint16_t, const char*>> keys) {
  for (const auto& [tag, group] : keys) {
    const auto it = exif.findKey(Exiv2::ExifKey(tag, group));
    if (it != exif.end() && it->count() > 0) return it->toString();
  }
  return std::nullopt;
}

// Exiv2's access to a file, noting the first call to the system that fails:
// Exiv2 turns a failed open into an exception and a failed read into a short
// one, both of which read as a file it cannot make sense of. The note goes to
// storage shared with the RawFile, since Exiv2 destroys its file access when
// an open fails.
class NotingFileIo final : public Exiv2::FileIo {
 public:
  NotingFileIo(const std::string& path, std::shared_ptr<std::error_code> failure)
      : Exiv2::FileIo(path), m_failure(std::move(failure)) {}

  int open() override {
    const int rc = Exiv2::FileIo::open();
    if (rc != 0) note();
    return rc;
  }

  using Exiv2::FileIo::read;
  long read(Exiv2::byte* buf, long rcount) override {
    const long n = Exiv2::FileIo::read(buf, rcount);
    if (n < rcount && error() != 0) note();
    return n;
  }

  int getb() override {
    const int c = Exiv2::FileIo::getb();
    if (c == EOF && error() != 0) note();
    return c;
  }

  Exiv2::byte* mmap(bool writeable) override {
    try {
      return Exiv2::FileIo::mmap(writeable);
    } catch (...) {
      note();
      throw;
    }
  }

 private:
  // Right after the failed call, errno still holds its reason.
  void note() {
    if (!*m_failure) *m_failure = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  }

  std::shared_ptr<std::error_code> m_failure;
};

}  // namespace

RawFile::RawFile(std::unique_ptr<Exiv2::Image> image, std::shared_ptr<std::error_code> system_failure)
    : m_image(std::move(image)), m_system_failure(std::move(system_failure)) {}
RawFile::RawFile(RawFile&&) noexcept = default;
RawFile& RawFile::operator=(RawFile&&) noexcept = default;
RawFile::~RawFile() = default;

quorvane::Result<RawFile> RawFile::open(const std::filesystem::path& path) {
  init_reader();
  auto failure = std::make_shared<std::error_code>();
  // The system's own reason when it failed; Exiv2 would wrap it in its text,
  // or take an unreadable file for one of no known type.
  const auto failed = [&](std::string why) {
    if (*failure) return quorvane::fail("open: " + failure->message(), *failure);
    return quorvane::fail("no decoder: " + why);
  };
  try {
    auto image = Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(new NotingFileIo(path.string(), failure)));
    if (!image.get()) return failed("unknown file type");
    if (!is_raw_type(image->imageType())) return failed("not a camera RAW file (" + image->mimeType() + ")");
    return RawFile(std::unique_ptr<Exiv2::Image>(image.release()), std::move(failure));
  } catch (const std::exception& e) {
    return failed(e.what());
  } catch (...) {
    return failed("unknown error");
  }
}

bool RawFile::ensure_read() {
  if (!m_read) {
    m_read = true;
    try {
      m_image->readMetadata();
      m_read_ok = true;
    } catch (...) {
      m_read_ok = false;
    }
  }
  return m_read_ok;
}

quorvane::Result<RawMeta> RawFile::read_meta() {
  try {
    m_read = true;
    m_read_ok = false;
    m_image->readMetadata();
    m_read_ok = true;
    const Exiv2::ExifData& exif = m_image->exifData();
    RawMeta meta;
    // By tag number and IFD: RW2 keeps make, model and orientation in its
    // own IFD0, and TIFF/EP files may carry the capture date in IFD0.
    meta.make = find_text(exif, {{0x010f, "Image"}, {0x010f, "PanasonicRaw"}}).value_or("");
    meta.model = find_text(exif, {{0x0110, "Image"}, {0x0110, "PanasonicRaw"}}).value_or("");
    meta.date_time = find_text(exif, {{0x9003, "Photo"}, {0x9003, "Image"}});
    meta.sub_sec = find_text(exif, {{0x9291, "Photo"}, {0x9291, "Image"}});
    for (const char* group : {"Image", "PanasonicRaw"}) {
      const auto it = exif.findKey(Exiv2::ExifKey(0x0112, group));
      if (it == exif.end() || it->count() == 0) continue;
      const long value = it->toLong();
      if (value >= 0 && value <= 0xffff) meta.orientation = static_cast<uint16_t>(value);
      break;
    }
    return meta;
  } catch (const std::exception& e) {
    return quorvane::fail(std::string("metadata: ") + e.what());
  } catch (...) {
    return quorvane::fail("metadata: unknown error");
  }
}

std::vector<EmbeddedInfo> RawFile::embedded() {
  std::vector<EmbeddedInfo> out;
  if (!ensure_read()) return out;
  try {
    const Exiv2::PreviewManager manager(*m_image);
    const Exiv2::PreviewPropertiesList list = manager.getPreviewProperties();
    for (size_t i = 0; i < list.size(); ++i) {
      const auto& p = list[i];
      if (p.width_ == 0 || p.height_ == 0) continue;
      out.push_back({p.mimeType_ == "image/jpeg", p.width_, p.height_, i});
    }
  } catch (...) {
    out.clear();
  }
  return out;
}

quorvane::Result<std::vector<uint8_t>> RawFile::embedded_bytes(const EmbeddedInfo& info) {
  try {
    const Exiv2::PreviewManager manager(*m_image);
    const Exiv2::PreviewPropertiesList list = manager.getPreviewProperties();
    if (info.index >= list.size()) return quorvane::fail("embedded image gone");
    const Exiv2::PreviewImage image = manager.getPreviewImage(list[info.index]);
    const Exiv2::byte* data = image.pData();
    if (data == nullptr || image.size() == 0) return quorvane::fail("embedded image empty");
    return std::vector<uint8_t>(data, data + image.size());
  } catch (const std::exception& e) {
    return quorvane::fail(e.what());
  } catch (...) {
    return quorvane::fail("embedded image unreadable");
  }
}

}  // namespace quorvane_cull_engine::preview::raw
