/*
 * Turns packed RGB pixels into an in-memory JPEG with 4:2:0 chroma. encode_jpeg checks the image
 * and quality before creating the TurboJPEG handle, then lets compress fill a buffer. Failures,
 * including running out of memory for that buffer, come back as results whose text starts with
 * "jpeg encode: ".
 */
#include "quorvane_cull_engine/preview/encode.h"

#include <turbojpeg.h>

#include <memory>
#include <new>
#include <string>

namespace quorvane_cull_engine::preview::encode {
namespace {

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};

quorvane::Result<std::vector<uint8_t>> compress(void* tj, const RgbImage& image, int quality) {
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  // A buffer of the worst-case size, so TurboJPEG never reallocates it.
  std::vector<uint8_t> out(tjBufSize(width, height, TJSAMP_420));
  unsigned char* dst = out.data();
  unsigned long size = out.size();
  if (tjCompress2(tj, image.data.data(), width, 0, height, TJPF_RGB, &dst, &size, TJSAMP_420, quality,
                  TJFLAG_NOREALLOC) != 0) {
    return quorvane::fail(std::string("jpeg encode: ") + tjGetErrorStr2(tj));
  }
  // The size went in as the buffer's capacity and came back as the number of bytes written.
  out.resize(size);
  out.shrink_to_fit();
  return out;
}

}  // namespace

quorvane::Result<std::vector<uint8_t>> encode_jpeg(const RgbImage& image, int quality) {
  // JPEG stores each side in 16 bits. The byte count must match exactly because TurboJPEG gets
  // only a pointer and would read past a short buffer.
  if (image.width == 0 || image.height == 0 || image.width > 65535 || image.height > 65535 ||
      image.data.size() != size_t{image.width} * image.height * 3) {
    return quorvane::fail("jpeg encode: bad image size");
  }
  if (quality < 1 || quality > 100) return quorvane::fail("jpeg encode: bad quality");
  std::unique_ptr<void, TjDeleter> tj(tjInitCompress());
  if (!tj) return quorvane::fail(std::string("jpeg encode: ") + tjGetErrorStr2(nullptr));
  try {
    return compress(tj.get(), image, quality);
  } catch (const std::bad_alloc&) {
    return quorvane::fail("jpeg encode: out of memory");
  }
}

}  // namespace quorvane_cull_engine::preview::encode
