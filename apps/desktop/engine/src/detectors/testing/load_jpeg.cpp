/*
 * Reads a JPEG file into memory and decodes it in two steps over the same bytes, the header for
 * the size of the pixel buffer and then the pixels; open and decode failures come back as error
 * results.
 */
#include "detectors/testing/load_jpeg.h"

#include <turbojpeg.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace quorvane_cull_engine::test_support {

quorvane::Result<preview::RgbImage> load_jpeg(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return quorvane::fail("open: " + path.string());
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  // Each return path destroys the handle through this deleter, after the error text has been read
  // from it.
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
  int w = 0, h = 0, sub = 0, space = 0;
  if (tjDecompressHeader3(tj.get(), bytes.data(), bytes.size(), &w, &h, &sub, &space) != 0) {
    return quorvane::fail(std::string("jpeg decode: ") + tjGetErrorStr2(tj.get()));
  }
  preview::RgbImage image{static_cast<uint32_t>(w), static_cast<uint32_t>(h), {}};
  image.data.resize(static_cast<size_t>(w) * h * 3);
  // The pitch of 0 means rows packed without padding, w * 3 bytes each, which matches the buffer:
  // a 100 × 80 image takes 24000 bytes.
  if (tjDecompress2(tj.get(), bytes.data(), bytes.size(), image.data.data(), w, 0, h, TJPF_RGB,
                    TJFLAG_ACCURATEDCT) != 0) {
    return quorvane::fail(std::string("jpeg decode: ") + tjGetErrorStr2(tj.get()));
  }
  return image;
}

std::filesystem::path fixture(const std::filesystem::path& relative) {
  return std::filesystem::path(QUORVANE_SHARED_DIR) / "fixtures" / "jpeg" / relative;
}

}  // namespace quorvane_cull_engine::test_support
